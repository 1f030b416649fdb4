// Many generated graphs, sane and hostile: every layout keeps the rules the programs and the
// scenarios rely on, and every refusal is one the builder documents.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "layout_graph_source.hpp"
#include "layout_graphs.hpp"

namespace korvo_runtime {
namespace {

using namespace layout_test;
using layout_test::SmallHostileGraphs;
using korvo_package::Binding;
using korvo_package::HostSlice;
using korvo_package::RegionSlice;

// Draws seeded random graphs, builds each one's layout and checks the result against rules derived
// from the graph itself. For a layout that is built, expect_layout_rules checks the pages and the
// call, strips the command reads from the transfer lists, and hands the remaining data transfers
// and host slices to the helpers, which walk them in step with the graph's bindings. For a
// refusal, the error must be in a fixed list. Counts kept over the run make sure that both
// outcomes, and the main kinds of refusal, really occur.
std::uint64_t region_bytes(std::span<const Binding> bindings) {
  std::uint64_t total = 0;
  for (const Binding& b : bindings) {
    for (const RegionSlice& slice : b.slices) {
      total += slice.size;
    }
  }
  return total;
}

// Every host slice lies inside one data page, and together they hold the direction's bytes.
void expect_slices_in_data_pages(std::span<const HostSlice> slices,
                                 std::span<const Binding> bindings, std::uint32_t command_page) {
  std::uint64_t total = 0;
  for (const HostSlice& slice : slices) {
    EXPECT_LT(slice.page, command_page);
    EXPECT_GT(slice.size, 0u);
    // A slice may end exactly at the page end. A region of 100 bytes starting at page offset 4064
    // needs at least two host slices, since just 32 bytes are left in its first page.
    EXPECT_LE(slice.page_offset + slice.size, 4096u);
    total += slice.size;
  }
  // Compares byte counts alone, so it finds lost or repeated bytes but not slices in the wrong
  // order.
  EXPECT_EQ(total, region_bytes(bindings));
}

// The ToTile transfers of each region slice, in order: single chunks inside one data page that
// run on from each other on the slice's own tile.
void expect_input_chunks(std::span<const HostTransfer> transfers, std::span<const Binding> bindings,
                         std::uint32_t command_page) {
  // Runs on across slices and bindings without a reset, which ties the order of the transfers to
  // the order of the graph.
  std::size_t next = 0;
  for (const Binding& b : bindings) {
    for (const RegionSlice& slice : b.slices) {
      std::uint64_t carried = 0;
      // A slice of zero bytes skips the loop, so no transfer is expected for it.
      while (carried < slice.size) {
        ASSERT_LT(next, transfers.size());
        const HostTransfer& t = transfers[next++];
        ASSERT_EQ(t.direction, HostDirection::ToTile);
        EXPECT_EQ(t.physical_tile, slice.tile);
        EXPECT_EQ(t.tile_address, slice.tile_address + carried);
        // The last byte is at offset + bytes - 1: 96 bytes at host offset 4000 end at 4095, still
        // in page 0, while 97 would reach page 1.
        EXPECT_EQ(t.host_offset / 4096, (t.host_offset + t.bytes - 1) / 4096);
        EXPECT_LT((t.host_offset + t.bytes - 1) / 4096, command_page);
        // Planning the transfer again must give back a single chunk, which shows that it needs no
        // further splitting.
        const auto replanned = korvo_exchange::plan_host_to_tile(t.physical_tile, t.tile_address,
                                                                 t.host_offset, t.bytes);
        ASSERT_TRUE(replanned);
        EXPECT_EQ(replanned->size(), 1u);
        carried += t.bytes;
      }
      // The loop also ends when the chunks carry too much, so equality is still to be checked.
      EXPECT_EQ(carried, slice.size);
    }
  }
  // Catches transfers left over after the last slice.
  EXPECT_EQ(next, transfers.size());
}

// One ToHost transfer per region slice, covering it, inside the data pages.
void expect_output_transfers(std::span<const HostTransfer> transfers,
                             std::span<const Binding> bindings, std::uint32_t command_page) {
  std::size_t next = 0;
  for (const Binding& b : bindings) {
    for (const RegionSlice& slice : b.slices) {
      ASSERT_LT(next, transfers.size());
      const HostTransfer& t = transfers[next++];
      EXPECT_EQ(t.direction, HostDirection::ToHost);
      EXPECT_EQ(t.physical_tile, slice.tile);
      EXPECT_EQ(t.tile_address, slice.tile_address);
      // Outputs are not split at pages: a slice of 4160 bytes is expected as one transfer, though
      // it cannot fit in one page.
      EXPECT_EQ(t.bytes, slice.size);
      // Both sides are computed in 64 bits so that neither can wrap. Equality is allowed, as data
      // may end right where the command page begins.
      EXPECT_LE(std::uint64_t{t.host_offset} + t.bytes, std::uint64_t{command_page} * 4096);
    }
  }
  EXPECT_EQ(next, transfers.size());
}

void expect_layout_rules(const ExecutableGraph& g, const HostLayout& layout) {
  // Holds even if the graph has phases: without host bindings there are no pages, calls or command
  // reads.
  if (g.host_inputs.empty() && g.host_outputs.empty()) {
    EXPECT_EQ(layout, HostLayout{});
    return;
  }
  const korvo_package::HostExchange& protocol = layout.protocol;
  const std::uint32_t command_page = protocol.command_page;
  ASSERT_GE(command_page, 1u);
  EXPECT_EQ(protocol.startup_mark, 23u);
  EXPECT_EQ(protocol.command_offset, 0u);
  ASSERT_EQ(protocol.pages.size(), std::size_t{command_page} + 1);
  ASSERT_EQ(protocol.attach_order.size(), std::size_t{command_page} + 1);
  // The command page is attached first and the data pages follow in ascending order; with
  // command_page 2 the order is 2, 0, 1.
  EXPECT_EQ(protocol.attach_order[0], command_page);
  for (std::uint32_t page = 0; page <= command_page; ++page) {
    EXPECT_EQ(protocol.pages[page], (korvo_package::HostPage{.index = page, .size = 4096}));
    if (page < command_page) {
      EXPECT_EQ(protocol.attach_order[page + 1], page);
    }
  }
  ASSERT_EQ(protocol.calls.size(), 1u);
  const korvo_package::HostCall& call = protocol.calls[0];
  EXPECT_EQ(call.name, "graph");
  EXPECT_EQ(call.command, 0u);
  // The command reads count as phases too. One input chunk, one output and a schedule with phases
  // give 3 inputs (read, chunk, read) and 2 outputs (read, transfer), so 1 + 3 + 2 = 6.
  EXPECT_EQ(call.phases, 1 + layout.inputs.size() + layout.outputs.size());

  // The command reads of both stages are the same transfer.
  const HostTransfer command = command_read(command_page * 4096);
  std::span<const HostTransfer> inputs = layout.inputs;
  std::span<const HostTransfer> outputs = layout.outputs;
  if (!g.host_inputs.empty()) {
    ASSERT_FALSE(inputs.empty());
    EXPECT_EQ(inputs.front(), command);
    inputs = inputs.subspan(1);
  }
  // The trailing read depends on the schedule, not on the inputs, so a graph with outputs alone
  // can still have this one entry here. Checking for emptiness again after the front was removed
  // makes sure that one read is not taken for both.
  if (!g.schedule.phases.empty()) {
    ASSERT_FALSE(inputs.empty());
    EXPECT_EQ(inputs.back(), command);
    inputs = inputs.first(inputs.size() - 1);
  }
  if (!g.host_outputs.empty()) {
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs.front(), command);
    outputs = outputs.subspan(1);
  }
  expect_input_chunks(inputs, g.host_inputs, command_page);
  expect_output_transfers(outputs, g.host_outputs, command_page);
  expect_slices_in_data_pages(call.inputs, g.host_inputs, command_page);
  expect_slices_in_data_pages(call.outputs, g.host_outputs, command_page);
}

TEST(HostLayoutProperties, GeneratedGraphsKeepTheLayoutRulesOrFailWithADocumentedError) {
  const std::vector<RuntimeError> documented = {
      RuntimeError::fixed(BINDING_SIZE_OVERFLOW),
      RuntimeError::fixed(COMMAND_PAGE_OFFSET_OVERFLOW),
      RuntimeError::fixed(HOST_SLICE_OFFSET_OVERFLOW),
      RuntimeError::fixed(HOST_FILE_OFFSET_OVERFLOW),
      RuntimeError::fixed(HOST_INPUT_SIZE_OVERFLOW),
      RuntimeError::fixed(HOST_OUTPUT_SIZE_OVERFLOW),
      RuntimeError::fixed(HOST_PHASE_COUNT_OVERFLOW),
      RuntimeError::narrowing(),
      RuntimeError::exchange(korvo_exchange::ExchangeError::host_packet()),
  };
  std::size_t built = 0;
  std::map<std::string, std::size_t> refusals;
  for (std::uint64_t seed = 1; seed <= 100; ++seed) {
    SmallHostileGraphs source(seed);
    for (int n = 0; n < 50; ++n) {
      const ExecutableGraph g = source.next();
      SCOPED_TRACE("seed " + std::to_string(seed) + ", graph " + std::to_string(n));
      const auto layout = build_host_layout(g);
      if (layout) {
        ++built;
        expect_layout_rules(g, *layout);
      } else {
        ++refusals[layout.error().message()];
        EXPECT_NE(std::find(documented.begin(), documented.end(), layout.error()), documented.end())
            << layout.error().diagnostic();
      }
      // A failed ASSERT in a helper returns from that helper alone, so the test has to look for it
      // here to stop at the first broken graph.
      if (HasFatalFailure()) {
        return;
      }
    }
  }
  // The generator must reach the successes and each refusal a graph can cause.
  EXPECT_GE(built, 1000u);
  // A message that never occurred reads as zero from the map and fails the minimum.
  for (const std::string_view message :
       {BINDING_SIZE_OVERFLOW, COMMAND_PAGE_OFFSET_OVERFLOW, NARROWING_FAILURE_MESSAGE}) {
    EXPECT_GE(refusals[std::string(message)], 10u) << message;
  }
  EXPECT_GE(refusals["host exchange address or length is not encodable"], 10u);
}

}  // namespace
}  // namespace korvo_runtime
