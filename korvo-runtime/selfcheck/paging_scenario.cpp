/*
 * Checks how a 4096-byte payload is cut into host pages, slices and packets. The scenario builds a
 * graph with the payload as both input and output, lays it out, and passes the layout through a
 * series of checks that stops at the first failure. The later checks plan each transfer into
 * chunks again and work out the output's packet size, so they compare the layout with what the
 * exchange code makes of it. Because the order is fixed, a layout that breaks several rules
 * reports only the earliest.
 */
#include "paging_scenario.hpp"

#include <algorithm>
#include <optional>

#include "fixtures.hpp"
#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_runtime/programs/host_program.hpp"
#include "total_size.hpp"

namespace korvo_runtime::tests {
namespace {

using korvo_exchange::checked_add;
using korvo_exchange::checked_narrow;
using korvo_exchange::HOST_PACKET_ALIGNMENT;
using korvo_exchange::HOST_PAGE_BYTES;

// One for the call and one per transfer of either stage, or nothing when it passes 32 bits.
std::optional<std::uint32_t> expected_phases(const HostLayout& layout) {
  // For the paging graph, 6 input transfers, the call and 2 output transfers make 9 phases. The
  // sum is taken in 64 bits and narrowed only at the end.
  const auto inputs = checked_narrow<std::uint64_t>(layout.inputs.size());
  const auto outputs = checked_narrow<std::uint64_t>(layout.outputs.size());
  if (!inputs || !outputs) {
    return std::nullopt;
  }
  const auto with_call = checked_add(*inputs, std::uint64_t{1});
  if (!with_call) {
    return std::nullopt;
  }
  const auto phases = checked_add(*with_call, *outputs);
  if (!phases) {
    return std::nullopt;
  }
  return checked_narrow<std::uint32_t>(*phases);
}

}  // namespace

ExecutableGraph paging_graph() {
  const korvo_package::Binding payload{
      .name = "payload",
      .dtype = "u8",
      .shape = {PAYLOAD_BYTES},
      .slices = {{.tile = 0, .tile_address = 0x53000, .file_offset = 0, .size = PAYLOAD_BYTES}}};
  ExecutableGraph graph = empty_graph();
  // Each push copies `payload`, so a test can change the input's slices and leave the output's as
  // they are.
  graph.host_inputs.push_back(payload);
  graph.host_outputs.push_back(payload);
  return graph;
}

bool stays_in_one_host_page(const korvo_exchange::HostTransferChunk& chunk) {
  // Without this case, `*end - 1` would name the byte before the chunk: an empty chunk at 4096
  // would compare page 1 with page 0.
  if (chunk.bytes == 0) {
    return true;
  }
  const auto end = checked_add(chunk.host_offset, chunk.bytes);
  if (!end) {
    return false;
  }
  // `*end` is exclusive, so the last byte is one before it: offset 3136 with 960 bytes ends at
  // 4096, and its last byte 4095 is still in page 0.
  return chunk.host_offset / HOST_PAGE_BYTES == (*end - 1) / HOST_PAGE_BYTES;
}

std::expected<std::vector<korvo_exchange::HostTransferChunk>, korvo_exchange::ExchangeError>
plan_transfer(const HostTransfer& transfer) {
  // A command read moves bytes from host to tile, so it shares the ToTile planner.
  switch (transfer.direction) {
    case HostDirection::CommandRead:
    case HostDirection::ToTile:
      return korvo_exchange::plan_host_to_tile(transfer.physical_tile, transfer.tile_address,
                                               transfer.host_offset, transfer.bytes);
    case HostDirection::ToHost:
      return korvo_exchange::plan_tile_to_host(transfer.physical_tile, transfer.tile_address,
                                               transfer.host_offset, transfer.bytes);
  }
  // A direction outside the enumeration has no planner.
  return std::unexpected(korvo_exchange::ExchangeError::host_packet());
}

korvo_check::Outcome check_paging_layout(const HostLayout& layout) {
  const korvo_package::HostExchange& protocol = layout.protocol;
  // `front()` below needs at least one call.
  if (protocol.calls.empty()) {
    return std::unexpected(korvo_check::fail("the layout's host exchange has no host call"));
  }
  const korvo_package::HostCall& call = protocol.calls.front();

  const auto has_page_size = [](const korvo_package::HostPage& page) {
    return page.size == HOST_PAGE_BYTES;
  };
  KORVO_CHECK(std::ranges::all_of(protocol.pages, has_page_size),
              "every host page is HOST_PAGE_BYTES (4096) bytes");

  const auto input_bytes = total_size(call.inputs);
  if (!input_bytes) {
    return std::unexpected(korvo_check::fail("the sizes of the call's input slices pass 64 bits"));
  }
  KORVO_CHECK_EQ(*input_bytes, PAYLOAD_BYTES, "the call's input slices add up to the payload");
  const auto output_bytes = total_size(call.outputs);
  if (!output_bytes) {
    return std::unexpected(korvo_check::fail("the sizes of the call's output slices pass 64 bits"));
  }
  KORVO_CHECK_EQ(*output_bytes, PAYLOAD_BYTES, "the call's output slices add up to the payload");

  // The end is exclusive, so 64 + 4032 = 4096 still fits. An offset and size whose sum overflows
  // count as outside the page.
  const auto in_one_data_page = [&protocol](const korvo_package::HostSlice& slice) {
    const auto end = checked_add(slice.page_offset, slice.size);
    return slice.page != protocol.command_page && end && *end <= HOST_PAGE_BYTES;
  };
  KORVO_CHECK(std::ranges::all_of(call.inputs, in_one_data_page),
              "every input slice of the call lies inside one data page");
  KORVO_CHECK(std::ranges::all_of(call.outputs, in_one_data_page),
              "every output slice of the call lies inside one data page");

  for (const auto* stage : {&layout.inputs, &layout.outputs}) {
    for (const HostTransfer& transfer : *stage) {
      // The name `chunks` is part of the message when planning fails, and a test expects it there.
      const auto chunks = plan_transfer(transfer);
      KORVO_CHECK_OK(chunks);
      KORVO_CHECK(std::ranges::all_of(*chunks, stays_in_one_host_page),
                  "no packet of a transfer crosses a host page");
    }
  }

  const auto phases = expected_phases(layout);
  if (!phases) {
    return std::unexpected(korvo_check::fail("the layout's transfer count passes 32 bits"));
  }
  KORVO_CHECK_EQ(call.phases, *phases, "the call has one phase per transfer, plus one");

  // The stage starts with a command read, so the search goes by direction rather than by position.
  const auto output =
      std::ranges::find(layout.outputs, HostDirection::ToHost, &HostTransfer::direction);
  if (output == layout.outputs.end()) {
    return std::unexpected(korvo_check::fail("the layout's outputs hold no ToHost transfer"));
  }
  const auto packet_bytes = host_packet_size(*output);
  KORVO_CHECK_OK(packet_bytes);
  // The comparison is strict: exactly 32 bytes fail.
  KORVO_CHECK(*packet_bytes > HOST_PACKET_ALIGNMENT,
              "the complete program of the output sends more than HOST_PACKET_ALIGNMENT (32) "
              "bytes of packet words");
  return {};
}

korvo_check::Outcome check_paging_graph(const ExecutableGraph& graph) {
  const auto layout = build_host_layout(graph);
  KORVO_CHECK_OK(layout);
  return check_paging_layout(*layout);
}

korvo_check::Outcome host_layout_pages_large_bindings_without_crossing_packets() {
  return check_paging_graph(paging_graph());
}

}  // namespace korvo_runtime::tests
