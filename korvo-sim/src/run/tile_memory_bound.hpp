#pragma once

#include <expected>

#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_sim/run/packet_areas.hpp"
#include "korvo_sim/run/run_error.hpp"

namespace korvo_sim::detail {

// Refuses a run of `layout` of `graph` that could take more than MAX_TILE_MEMORY_BLOCKS blocks
// of tile memory, before it takes any: the host exchange windows, the packet area of every
// program at the address `areas` gives it (`split` as the run's options say), and the blocks
// that host outputs, placed before the output stage, cover only in part. A Placement error
// with TILE_MEMORY_PAST_LIMIT.
[[nodiscard]] std::expected<void, RunError> check_tile_memory(
    const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout,
    const PacketAreas& areas, bool split);

}  // namespace korvo_sim::detail
