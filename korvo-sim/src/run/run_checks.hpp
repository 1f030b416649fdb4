#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>

#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/staging/prepared_host_exchange.hpp"
#include "korvo_sim/memory/tile_memory.hpp"
#include "korvo_sim/model/exchange_model.hpp"
#include "korvo_sim/run/host_tensors.hpp"
#include "korvo_sim/run/mismatch.hpp"
#include "korvo_sim/run/packet_areas.hpp"
#include "korvo_sim/run/run_error.hpp"
#include "korvo_sim/run/run_layout.hpp"
#include "run/command_proof.hpp"
#include "run/host_area_io.hpp"

namespace korvo_sim::detail {

// What a run of a layout checks, step by step in the order the run meets it, whoever runs the
// programs (the model transfer by transfer, or a session on the model as its device): before
// anything runs, the layout's rules, the tensors and the area; around each transfer, the
// command word; after the input stage, its command reads and the inputs where they belong;
// before the output stage, the outputs placed at their region slices; after it, its command
// reads; and at the end, the verdict on every byte.
class RunChecks {
 public:
  // The checks before anything runs: the layout's rules (a Layout error), one tensor of the
  // binding's size per binding (Tensors), the area's plan (Staging), and the tile memory the
  // run can take (Placement, see check_tile_memory).
  [[nodiscard]] static std::expected<RunChecks, RunError> begin(
      const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout,
      const korvo_runtime::PreparedHostExchange* prepared, std::span<const HostTensor> inputs,
      std::span<const HostTensor> outputs, const RunOptions& options);

  [[nodiscard]] const AreaPlan& plan() const { return plan_; }
  // Where the run's programs keep their packet areas.
  [[nodiscard]] const PacketAreas& packet_areas() const { return areas_; }

  // Around transfer `index` of `stage`, as it runs in `model`.
  [[nodiscard]] std::expected<void, RunError> before_transfer(const ExchangeModel& model,
                                                              CallStage stage, std::size_t index);
  [[nodiscard]] std::expected<void, RunError> after_transfer(const ExchangeModel& model,
                                                             CallStage stage, std::size_t index);

  // After the input stage: its command reads, and the host inputs at their region slices,
  // checked now, as the outputs may share their tile memory. A wrong byte is kept for the
  // verdict.
  [[nodiscard]] std::expected<void, RunError> end_inputs(const ExchangeModel& model,
                                                         std::span<const HostTensor> inputs,
                                                         std::span<const ProgramRun> programs);
  // Before the output stage: the host outputs written into their region slices, where the
  // output stage reads them; in place where they fill whole blocks, so the tensors must
  // outlive the run.
  [[nodiscard]] std::expected<void, RunError> place_outputs(
      TileMemory& memory, std::span<const HostTensor> outputs) const;
  // After the output stage: its command reads.
  [[nodiscard]] std::expected<void, RunError> end_outputs() const;

  // The verdict of a run that ended, which holds the outputs that came back and the programs
  // that ran: the counts, the conflicts, and the first wrong byte (a packet of the input stage
  // that wrote outside its places, an input, a packet of the output stage, an output). The
  // outputs are compared with their tiles unless a proof took them as they were collected.
  void verdict(const ExchangeModel& model, bool outputs_proven, LayoutRun& run) const;

 private:
  RunChecks(const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout,
            AreaPlan plan, PacketAreas areas, std::uint32_t command_word)
      : graph_(&graph), layout_(&layout), plan_(std::move(plan)), areas_(std::move(areas)),
        command_(command_word, graph, layout) {}

  const korvo_runtime::ExecutableGraph* graph_;
  const korvo_runtime::HostLayout* layout_;
  AreaPlan plan_;
  PacketAreas areas_;
  CommandProof command_;
  std::size_t forwarded_ = 0;  // command words the model forwarded before the running transfer
  std::optional<Mismatch> input_mismatch_{};
};

}  // namespace korvo_sim::detail
