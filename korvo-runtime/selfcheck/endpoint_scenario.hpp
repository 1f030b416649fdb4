#pragma once

#include <expected>

#include "korvo_check/check.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/runtime_error.hpp"

namespace korvo_runtime::tests {

// The remote tile that both bindings of the endpoint graph touch.
inline constexpr std::uint16_t REMOTE_TILE = 63;

// One host input of 64 bytes on tile 63; one host output of two 64-byte slices at the same
// tile address, on tiles 2 and 63.
[[nodiscard]] std::expected<ExecutableGraph, RuntimeError> endpoint_graph();

// The tiles of the endpoint graph's slices reach its transfers: some input transfer is ToTile
// on tile 63, and the outputs hold one ToHost transfer per output slice, two.
[[nodiscard]] korvo_check::Outcome check_endpoint_layout(const HostLayout& layout);

// Lays out `graph` and checks its layout as check_endpoint_layout does.
[[nodiscard]] korvo_check::Outcome check_endpoint_graph(const ExecutableGraph& graph);

// The scenario: the endpoint graph through check_endpoint_graph.
[[nodiscard]] korvo_check::Outcome host_layout_preserves_remote_endpoint_descriptors();

}  // namespace korvo_runtime::tests
