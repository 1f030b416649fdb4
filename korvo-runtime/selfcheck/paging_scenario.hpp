#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "korvo_check/check.hpp"
#include "korvo_exchange/error.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/records/host_transfer.hpp"

namespace korvo_runtime::tests {

// The payload binding fills one host page; placed from host offset 64 it spans two.
inline constexpr std::uint32_t PAYLOAD_BYTES = 4096;

// The payload binding (tile 0, tile address 0x53000) as host output and a copy as host input.
[[nodiscard]] ExecutableGraph paging_graph();

// Whether the chunk's first and last byte lie in the same host page. A chunk of no bytes touches
// no page boundary; one that runs past the 32-bit host offsets crosses one.
[[nodiscard]] bool stays_in_one_host_page(const korvo_exchange::HostTransferChunk& chunk);

// The chunks that the planner of the transfer's direction cuts it into.
[[nodiscard]] std::expected<std::vector<korvo_exchange::HostTransferChunk>,
                            korvo_exchange::ExchangeError>
plan_transfer(const HostTransfer& transfer);

// The paging of the payload: every host page is 4096 bytes; the host call's input and output
// slices each add up to the payload and lie inside one data page; no packet of any transfer
// crosses a host page; the call's phases count one per transfer plus one; and the complete
// program of the first ToHost transfer sends more than one packet alignment unit of packet words.
[[nodiscard]] korvo_check::Outcome check_paging_layout(const HostLayout& layout);

// Lays out `graph` and checks its layout as check_paging_layout does.
[[nodiscard]] korvo_check::Outcome check_paging_graph(const ExecutableGraph& graph);

// The scenario: the paging graph through check_paging_graph.
[[nodiscard]] korvo_check::Outcome host_layout_pages_large_bindings_without_crossing_packets();

}  // namespace korvo_runtime::tests
