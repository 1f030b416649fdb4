#pragma once

#include <optional>
#include <span>
#include <vector>

#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_sim/model/exchange_model.hpp"
#include "korvo_sim/run/host_tensors.hpp"
#include "korvo_sim/run/mismatch.hpp"
#include "korvo_sim/run/run_layout.hpp"

namespace korvo_sim::detail {

// What a run has to check its bytes against.
struct RunView {
  const korvo_runtime::ExecutableGraph& graph;
  const korvo_runtime::HostLayout& layout;
  const korvo_runtime::HostPlacement& placement;
  const ExchangeModel& model;
  std::span<const ProgramRun> programs;
};

// The first byte of a host input that is not at its region slice.
[[nodiscard]] std::optional<Mismatch> check_inputs(const RunView& run,
                                                   std::span<const HostTensor> inputs);

// The first byte of a host output that came back different from its region slice.
[[nodiscard]] std::optional<Mismatch> check_outputs(const RunView& run,
                                                    std::span<const HostTensor> outputs);

// The first packet of `stage` that wrote outside its places: a request outside every host
// input slice and command word of its tile, a tile-to-host packet outside every host output
// slice of the area.
[[nodiscard]] std::optional<Mismatch> check_writes(const RunView& run, HostStage stage);

}  // namespace korvo_sim::detail
