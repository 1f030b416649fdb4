#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/staging/host_exchange_area.hpp"
#include "korvo_sim/run/host_tensors.hpp"
#include "korvo_sim/run/run_error.hpp"

namespace korvo_sim::detail {

// The host exchange area of a layout with the command word and the host inputs in place, and
// the placement of the graph's bindings it was staged by.
struct StagedArea {
  korvo_runtime::HostExchangeArea area;
  korvo_runtime::HostPlacement placement;
};

[[nodiscard]] std::expected<StagedArea, RunError> staged_area(
    const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout,
    std::span<const HostTensor> inputs);

// The host outputs as the area holds them after the output stage.
[[nodiscard]] std::expected<std::vector<HostTensor>, RunError> collected_outputs(
    const korvo_runtime::ExecutableGraph& graph, const StagedArea& staged,
    const korvo_runtime::HostLayout& layout);

// Where byte `byte_offset` of binding `binding` of one stage lies in the area: the index of the
// call's host slice that carries it and its host offset, or nothing when no slice does.
struct HostPlace {
  std::size_t host_slice = 0;
  std::uint64_t host_offset = 0;
};
[[nodiscard]] std::optional<HostPlace> host_place(const korvo_runtime::HostPlacement& placement,
                                                  const korvo_runtime::HostLayout& layout,
                                                  bool outputs, std::size_t binding,
                                                  std::uint64_t byte_offset);

// The index of the call's host slice of one stage that covers `host_offset` of the area.
[[nodiscard]] std::optional<std::size_t> host_slice_at(const korvo_runtime::HostLayout& layout,
                                                       bool outputs, std::uint64_t host_offset);

}  // namespace korvo_sim::detail
