// The paging checks on layouts and graphs that differ from the scenario's in one point each.

#include "paging_scenario.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "korvo_runtime/layout/build_host_layout.hpp"
#include "layout_changes.hpp"

namespace korvo_runtime::tests {
namespace {

// The changes in LayoutChange are plain function pointers, so their lambdas cannot capture; a
// constant at namespace scope needs no capture.
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

TEST(PagingChecks, ChunkStaysInOneHostPageUpToTheBoundary) {
  struct Case {
    std::uint32_t host_offset;
    std::uint32_t bytes;
    bool stays;
  };
  // Pages change at multiples of 4096. Offset 8188 with 8 bytes starts in page 1 and has its last
  // byte at 8195, in page 2. 0xFFFFF000 + 4096 is 2^32, which does not fit in the 32-bit sum, so
  // it counts as crossing, while 0xFFFFEFFC + 4 ends exactly at 0xFFFFF000 and stays.
  const Case cases[] = {
      {64, 1024, true},
      {3136, 960, true},  // ends exactly at the boundary
      {4064, 64, false},
      {4095, 1, true},
      {4095, 2, false},
      {4096, 4096, true},
      {0, 4097, false},
      {8188, 8, false},
      {0xFFFFF000, 4096, false},  // past the last host
                                  // offset
      {0xFFFFEFFC, 4, true},
      {4096, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.host_offset << " + " << c.bytes);
    EXPECT_EQ(stays_in_one_host_page({.host_offset = c.host_offset, .bytes = c.bytes}), c.stays);
  }
}

TEST(PagingChecks, EachDirectionHasItsPlanner) {
  // 4096 bytes from host offset 64: a host-to-tile plan uses 1024-byte packets, a tile-to-host
  // plan 256-byte ones; both cut at the page boundary.
  const auto to_tile = plan_transfer({.direction = HostDirection::ToTile,
                                      .tile_address = 0x53000,
                                      .host_offset = 64,
                                      .bytes = 4096});
  const auto to_host = plan_transfer({.direction = HostDirection::ToHost,
                                      .tile_address = 0x53000,
                                      .host_offset = 64,
                                      .bytes = 4096});
  const auto command = plan_transfer({.direction = HostDirection::CommandRead,
                                      .tile_address = 0x50000,
                                      .host_offset = 8192,
                                      .bytes = 4});
  // All three plans must hold a value before they are dereferenced below.
  ASSERT_TRUE(to_tile && to_host && command);
  // The page boundary comes 4032 bytes in: three packets of 1024 and one of 960 reach it, and one
  // of 64 follows.
  EXPECT_EQ(to_tile->size(), 5u);
  // Fifteen packets of 256 and one of 192 reach the boundary, and one of 64 follows.
  EXPECT_EQ(to_host->size(), 17u);
  EXPECT_EQ(command->size(), 1u);
  // A host-to-tile packet names a tile address in the host exchange window; a tile-to-host one
  // does not.
  const HostTransfer outside_window{
      .direction = HostDirection::ToTile, .tile_address = 0x60000, .host_offset = 64, .bytes = 64};
  EXPECT_FALSE(plan_transfer(outside_window));
  EXPECT_TRUE(plan_transfer({.direction = HostDirection::ToHost,
                             .tile_address = 0x60000,
                             .host_offset = 64,
                             .bytes = 64}));
  // The value 3 matches no case of the switch in plan_transfer, so control reaches the error after
  // it.
  EXPECT_EQ(plan_transfer({.direction = static_cast<HostDirection>(3), .bytes = 4}),
            std::unexpected(korvo_exchange::ExchangeError::host_packet()));
}

class PagingLayoutChecks : public ::testing::Test {
 protected:
  // The changes below reach pages, slices and output transfers by position; a failed assertion
  // here stops the test body before they run.
  void SetUp() override {
    const auto built = build_host_layout(paging_graph());
    ASSERT_TRUE(built) << built.error();
    layout = *built;
    // Three pages; the call's slices: page 0 from offset 64 with 4032 bytes, page 1 from offset
    // 0 with 64; the outputs: the command read, then one ToHost transfer of 4096 bytes.
    ASSERT_EQ(layout.protocol.pages.size(), 3u);
    ASSERT_EQ(layout.protocol.calls.size(), 1u);
    ASSERT_EQ(layout.protocol.calls[0].inputs.size(), 2u);
    ASSERT_EQ(layout.protocol.calls[0].outputs.size(), 2u);
    ASSERT_EQ(layout.outputs.size(), 2u);
  }

  HostLayout layout;
};

TEST_F(PagingLayoutChecks, ScenarioLayoutPasses) {
  EXPECT_EQ(message_of(check_paging_layout(layout)), "");
  EXPECT_EQ(message_of(host_layout_pages_large_bindings_without_crossing_packets()), "");
}

TEST_F(PagingLayoutChecks, FailWhenThePagingIsWrong) {
  // The checks stop at the first failure, so each change has to satisfy the checks that come
  // before the one it is aimed at. As a slice size, U64_MAX overflows the sum with the other
  // slice's 4032 bytes; as a page offset, it leaves the sizes adding up to 4096, so the failure
  // comes later, from the slice's own end.
  const LayoutChange changes[] = {
      {"a page of the wrong size", [](HostLayout& l) { l.protocol.pages[1].size = 2048; },
       "check failed: every host page is HOST_PAGE_BYTES (4096) bytes", ""},
      {"the input slices fall short",
       [](HostLayout& l) { l.protocol.calls[0].inputs[1].size = 32; },
       "check failed: the call's input slices add up to the payload",
       "\n  left:  4064\n  right: 4096\n"},
      {"the input slice sizes pass 64 bits",
       [](HostLayout& l) { l.protocol.calls[0].inputs[1].size = U64_MAX; },
       "the sizes of the call's input slices pass 64 bits", ""},
      {"an output slice is missing", [](HostLayout& l) { l.protocol.calls[0].outputs.pop_back(); },
       "check failed: the call's output slices add up to the payload",
       "\n  left:  4032\n  right: 4096\n"},
      {"an input slice lies in the command page",
       [](HostLayout& l) { l.protocol.calls[0].inputs[1].page = 2; },
       "check failed: every input slice of the call lies inside one data page", ""},
      {"an input slice ends past the 64-bit offsets",
       [](HostLayout& l) { l.protocol.calls[0].inputs[0].page_offset = U64_MAX; },
       "check failed: every input slice of the call lies inside one data page", ""},
      {"an output slice crosses a page",
       [](HostLayout& l) {
         // A single slice keeps the total at 4096, so the sum check passes; its end at 64 + 4096 =
         // 4160 lies past the page.
         l.protocol.calls[0].outputs = {
             {.page = 0, .page_offset = 64, .file_offset = 0, .size = PAYLOAD_BYTES}};
       },
       "check failed: every output slice of the call lies inside one data page", ""},
      {"an input transfer no packet can carry",
       [](HostLayout& l) { l.inputs[1].tile_address = 0x54000; },
       "check failed: chunks holds an error: host exchange address or length is not encodable", ""},
      {"the phase count misses a transfer", [](HostLayout& l) { l.protocol.calls[0].phases -= 1; },
       "check failed: the call has one phase per transfer, plus one", "\n  left:  8\n  right: 9\n"},
      {"the layout has no host call", [](HostLayout& l) { l.protocol.calls.clear(); },
       "the layout's host exchange has no host call", ""},
      {"the outputs hold no ToHost transfer",
       [](HostLayout& l) {
         l.outputs.pop_back();
         // Dropping the transfer alone would fail the phase check first. With 8 phases for 6
         // inputs, the call and 1 output, the search for a ToHost transfer is reached.
         l.protocol.calls[0].phases -= 1;
       },
       "the layout's outputs hold no ToHost transfer", ""},
      {"the output fits one packet alignment unit", [](HostLayout& l) { l.outputs[1].bytes = 64; },
       "check failed: the complete program of the output sends more than HOST_PACKET_ALIGNMENT "
       "(32) bytes of packet words",
       ""},
      {"the output's tile has no program", [](HostLayout& l) { l.outputs[1].physical_tile = 3000; },
       "check failed: packet_bytes holds an error: host exchange address or length is not "
       "encodable",
       ""},
  };
  // The texts naming `chunks` and `packet_bytes` follow variable names in check_paging_layout, so
  // renaming those variables breaks the cases.
  expect_each_change_fails(check_paging_layout, layout, changes);
}

TEST(PagingGraphChecks, FailOnGraphsThatDifferFromTheScenario) {
  // Half a page of payload: the slices add up to 2048 bytes, not 4096.
  ExecutableGraph half_page = paging_graph();
  // The output binding is a separate copy and keeps its 4096 bytes; the input sum is checked first
  // and fails.
  half_page.host_inputs[0].slices[0].size = 2048;
  const korvo_check::Outcome outcome = check_paging_graph(half_page);
  EXPECT_EQ(first_line(outcome), "check failed: the call's input slices add up to the payload");
  EXPECT_NE(message_of(outcome).find("\n  left:  2048\n  right: 4096\n"), std::string::npos);

  ExecutableGraph unplaceable = paging_graph();
  // The file offset plus the slice's 4096 bytes passes 64 bits, so no layout is built and the
  // failure comes from check_paging_graph itself.
  unplaceable.host_outputs[0].slices[0].file_offset = U64_MAX;
  EXPECT_EQ(first_line(check_paging_graph(unplaceable)),
            "check failed: layout holds an error: binding size overflow");
}

}  // namespace
}  // namespace korvo_runtime::tests
