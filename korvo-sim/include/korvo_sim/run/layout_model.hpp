#pragma once

#include <cstddef>
#include <expected>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/staging/prepared_host_exchange.hpp"
#include "korvo_sim/model/exchange_model.hpp"
#include "korvo_sim/run/packet_areas.hpp"
#include "korvo_sim/run/host_tensors.hpp"
#include "korvo_sim/run/run_error.hpp"
#include "korvo_sim/run/run_layout.hpp"

namespace korvo_sim {

namespace detail {
class ReusedArea;
class RunChecks;
class StreamedOutputs;
}  // namespace detail

// The exchange model for a runtime that runs layout after layout: each run gives exactly what
// run_host_layout gives for the same arguments, but the model keeps its host exchange area and
// its tile memory from one run to the next, and `run` reuses the memory of the result it is
// handed. Each run starts as a fresh one would, whatever the run before it did (verified,
// found a mismatch or failed): the tile memory that run wrote is forgotten, and the area bytes
// it wrote read as zero wherever this run reads them before writing them (a request's bytes,
// and the host output slices that no packet of this run wrote), for the model zeroes those
// there and then rather than the whole area after every run. Steady runs of layouts of one
// size then write to pages written before, instead of taking new ones.
//
// The model runs the programs itself, transfer by transfer: the input stage, the output stage,
// then the checks.
class LayoutModel {
 public:
  LayoutModel();
  ~LayoutModel();

  // Runs `layout` of `graph` as run_host_layout does and writes its result into `run`, whose
  // vectors (the outputs, the programs and the log) are reused. On error `run` is left empty.
  [[nodiscard]] std::expected<void, RunError> run(const korvo_runtime::ExecutableGraph& graph,
                                                  const korvo_runtime::HostLayout& layout,
                                                  std::span<const HostTensor> inputs,
                                                  std::span<const HostTensor> outputs,
                                                  LayoutRun& run, const RunOptions& options = {});
  // The same for the layout of `prepared`, made for `graph`, staged and collected through it.
  [[nodiscard]] std::expected<void, RunError> run(
      const korvo_runtime::ExecutableGraph& graph,
      const korvo_runtime::PreparedHostExchange& prepared, std::span<const HostTensor> inputs,
      std::span<const HostTensor> outputs, LayoutRun& run, const RunOptions& options = {});

 private:
  [[nodiscard]] std::expected<void, RunError> run_layout(
      const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout,
      const korvo_runtime::PreparedHostExchange* prepared, std::span<const HostTensor> inputs,
      std::span<const HostTensor> outputs, LayoutRun& run, const RunOptions& options);
  [[nodiscard]] std::expected<void, RunError> run_steps(
      const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout,
      const korvo_runtime::PreparedHostExchange* prepared, std::span<const HostTensor> inputs,
      std::span<const HostTensor> outputs, LayoutRun& run, const RunOptions& options);
  [[nodiscard]] std::expected<void, RunError> run_inputs(
      detail::RunChecks& checks, const PacketAreas& areas,
      const korvo_runtime::HostLayout& layout, std::span<const HostTensor> inputs,
      LayoutRun& run, const RunOptions& options);
  [[nodiscard]] std::expected<bool, RunError> run_outputs(
      detail::RunChecks& checks, const PacketAreas& areas,
      const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout,
      std::span<const HostTensor> outputs, LayoutRun& run, const RunOptions& options);
  [[nodiscard]] std::expected<void, RunError> run_stage(
      detail::RunChecks& checks, const PacketAreas& areas,
      const korvo_runtime::HostLayout& layout, CallStage stage, LayoutRun& run,
      const RunOptions& options, detail::StreamedOutputs* streamed);

  std::unique_ptr<detail::ReusedArea> area_;
  ExchangeModel model_{std::span<std::byte>{}};
  std::vector<HostTensor> outputs_;  // the tensors of the last result handed in
  std::vector<std::span<std::byte>> output_spans_;  // the same, as the collector takes them
};

}  // namespace korvo_sim
