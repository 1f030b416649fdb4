#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "korvo_package/binding.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/records/host_transfer.hpp"
#include "korvo_runtime/runtime_error.hpp"
#include "layout/counted_stage.hpp"

namespace korvo_runtime::detail {

class ThreadTeam;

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

// The same count of bindings already placed, by the members of `team`: each counts a part of
// the bindings, and the refusal is the first in stage order. `block_plain`, when not empty,
// holds block_plain_slices of every binding, whose slices a binding that ends within the Short
// reach is then counted by without reading them.
[[nodiscard]] CountedStage count_stage_in_parts(std::span<const korvo_package::Binding> bindings,
                                                HostDirection direction,
                                                const HostDirectionPlacement& placement,
                                                ThreadTeam& team,
                                                std::span<const std::uint32_t> block_plain = {});

}  // namespace korvo_runtime::detail
