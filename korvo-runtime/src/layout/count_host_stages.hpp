#pragma once

#include <expected>
#include <span>

#include "korvo_package/binding.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/records/host_transfer.hpp"
#include "korvo_runtime/runtime_error.hpp"
#include "layout/counted_stage.hpp"

namespace korvo_runtime::detail {

// The counts of the host inputs and the host outputs.
struct CountedStages {
  CountedStage inputs{};
  CountedStage outputs{};
};

// Places the host inputs (ToTile) and the host outputs (ToHost), each from host offset 64,
// failing as `place_host_bindings` does, and counts what their slices write while each binding's
// slices are in the cache, or finds which slice each stage refuses first. A slice whose values
// its binding's placement already proves valid is counted with one test and no per-slice check;
// any other goes through every check of the checked stage, in order. The two stages are walked
// in turns of a few bindings, since graphs built binding by binding hold both in the same lines.
// `placement`, when given, receives the placement of both stages; it is whole only on success.
[[nodiscard]] std::expected<CountedStages, RuntimeError> count_host_stages(
    std::span<const korvo_package::Binding> inputs, std::span<const korvo_package::Binding> outputs,
    HostPlacement* placement = nullptr);

}  // namespace korvo_runtime::detail
