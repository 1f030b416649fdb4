#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "failure.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"

namespace korvo_hostx {

// The page map draws each host page as this many cells of equal bytes.
inline constexpr std::uint64_t CELLS_PER_PAGE = 32;
inline constexpr std::uint64_t CELL_BYTES = korvo_exchange::HOST_PAGE_BYTES / CELLS_PER_PAGE;

// A map of the host pages, one row per page: which binding occupies which bytes of each page,
// for the inputs and the outputs side by side, and where the command word lies; a legend
// gives each binding's exact host offsets. `layout` is the one built from `graph`, and
// `placement` that of its bindings.
[[nodiscard]] std::expected<std::string, Failure> page_map(
    const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout,
    const korvo_runtime::HostPlacement& placement);

}  // namespace korvo_hostx
