// Every way a caller's graph can make the builder refuse it, and which failure comes first.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "layout_graphs.hpp"

namespace korvo_runtime {
namespace {

using namespace layout_test;
using korvo_exchange::ExchangeError;

// Builds small graphs that each break one or more limits, runs them through build_host_layout and
// compares the refusal with an expected error and text. The cases fix an order of checks: the
// sizes and ends of input bindings, then of output bindings, then the command page, then the
// slices, inputs first. Offsets are chosen around a first binding that starts at host offset 64,
// so an end is 64 plus the slice's file offset and size. The tests share only constants and
// helpers, so they can run in any order.
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();
const std::string HOST_PACKET_MESSAGE = "host exchange address or length is not encodable";

// One graph with the refusal it must produce. The error is compared as a value and its text
// separately, so where a case spells the text as a literal, rewording the message fails the test
// even if the error still compares equal.
struct RefusedGraph {
  std::string name;
  ExecutableGraph graph;
  RuntimeError error;
  std::string message;
};

// The ASSERT guards the error() calls below it, which need a refused layout. It returns from this
// helper only, so the calling loop still runs its remaining cases. The case name goes into each
// failure because the reported line is the same for all of them.
void expect_refused(const RefusedGraph& c) {
  const auto layout = build_host_layout(c.graph);
  ASSERT_FALSE(layout) << c.name;
  EXPECT_EQ(layout.error(), c.error) << c.name << ": " << layout.error();
  EXPECT_EQ(layout.error().message(), c.message) << c.name;
}

TEST(HostLayoutErrors, FixedMessagesOfTheBuilder) {
  const RuntimeError size_overflow = RuntimeError::fixed(BINDING_SIZE_OVERFLOW);
  const RuntimeError page_overflow = RuntimeError::fixed(COMMAND_PAGE_OFFSET_OVERFLOW);
  // A slice end of exactly 2^64 already counts as overflow: U64_MAX - 3 + 4 wraps to 0. The page
  // cases have ends that still fit 32 bits, but whose round-up to 4096 does not: 64 + 0xFFFFEF84 +
  // 64 is 0xFFFFF004, and 64 + 0xFFFFFFBF is 0xFFFFFFFF.
  const RefusedGraph cases[] = {
      {"input slice end passes 64 bits", graph({binding({region(1, 0x50000, U64_MAX - 3, 4)})}, {}),
       size_overflow, "binding size overflow"},
      {"output slice end passes 64 bits",
       graph({}, {binding({region(1, 0x50000, 0, 64), region(1, 0x50000, 8, U64_MAX - 7)})}),
       size_overflow, "binding size overflow"},
      // The data end rounds up to 0x100000000, the start of a command page 32 bits cannot reach.
      {"data end one word past the last whole page",
       graph({binding({region(1, 0x50000, 0xFFFFEF84, 64)})}, {}), page_overflow,
       "command page offset overflow"},
      {"data end exactly at the 32-bit limit",
       graph({}, {binding({region(1, 0x50000, 0, 0xFFFFFFBF)})}), page_overflow,
       "command page offset overflow"},
      {"binding ending 64 bytes below the limit, then an empty binding",
       graph({binding({region(1, 0x50000, 0, 0xFFFFFF80)}), binding({})}, {}), page_overflow,
       "command page offset overflow"},
  };
  for (const RefusedGraph& c : cases) {
    expect_refused(c);
  }
}

TEST(HostLayoutErrors, NarrowingFailureForEachCause) {
  const RuntimeError narrowing = RuntimeError::narrowing();
  const std::string message(NARROWING_FAILURE_MESSAGE);
  // The first case is one byte larger than the page overflow at the 32-bit limit: 64 + 0xFFFFFFC0
  // is 0x100000000, so the binding's end itself no longer fits and the error changes. In the
  // wrapping case the slice end is U64_MAX, which is no size overflow, but adding the start of 64
  // wraps to 63. A check on the wrapped sum alone would accept it. Tile 65536 is the first number
  // that needs more than 16 bits.
  const RefusedGraph cases[] = {
      {"binding end one byte past the limit by size",
       graph({binding({region(1, 0x50000, 0, 0xFFFFFFC0)})}, {}), narrowing, message},
      {"binding end past the limit by file offset",
       graph({}, {binding({region(1, 0x50000, 0xFFFFFFC0, 4)})}), narrowing, message},
      {"slice size of 2^32, refused with its binding's end",
       graph({binding({region(1, 0x50000, 0, 0x100000000)})}, {}), narrowing, message},
      {"binding start plus size wraps 64 bits",
       graph({binding({region(1, 0x50000, U64_MAX - 63, 63)})}, {}), narrowing, message},
      // 64 + 0xFFFFFF81 ends at 0xFFFFFFC1; the next binding would start at 0x100000000.
      {"binding starting within 64 bytes of the limit",
       graph({binding({region(1, 0x50000, 0, 0xFFFFFF81)}), binding({})}, {}), narrowing, message},
      {"input slice on tile 65536", graph({binding({region(65536, 0x50000, 0, 64)})}, {}),
       narrowing, message},
      {"output slice on tile 65536", graph({}, {binding({region(65536, 0x50000, 0, 64)})}),
       narrowing, message},
  };
  for (const RefusedGraph& c : cases) {
    expect_refused(c);
  }
}

TEST(HostLayoutErrors, PlanningRefusalsPassUpUnchanged) {
  const RuntimeError host_packet = RuntimeError::exchange(ExchangeError::host_packet());
  // These graphs are small enough to pass the sizing and command page checks, so the refusal comes
  // from planning a slice. A slice of size 0 is still planned, unlike a binding with no slices.
  // Tiles 2048 and 4095 are the two ends of a range refused for outputs.
  const RefusedGraph cases[] = {
      {"input slice of size 0", graph({binding({region(1, 0x50000, 0, 0)})}, {}), host_packet,
       HOST_PACKET_MESSAGE},
      {"output slice of size 0", graph({}, {binding({region(1, 0x50000, 0, 0)})}), host_packet,
       HOST_PACKET_MESSAGE},
      {"input slice past the host exchange window",
       graph({binding({region(1, 0x54000, 0, 64)})}, {}), host_packet, HOST_PACKET_MESSAGE},
      {"input slice off the 32-byte grid", graph({binding({region(1, 0x50010, 0, 64)})}, {}),
       host_packet, HOST_PACKET_MESSAGE},
      {"input slice on tile 4096", graph({binding({region(4096, 0x50000, 0, 64)})}, {}),
       host_packet, HOST_PACKET_MESSAGE},
      {"output slice on tile 4096", graph({}, {binding({region(4096, 0x50000, 0, 64)})}),
       host_packet, HOST_PACKET_MESSAGE},
      // No tile-to-host program can close a stream from these tiles.
      {"output slice on tile 2048", graph({}, {binding({region(2048, 0x50000, 0, 64)})}),
       host_packet, HOST_PACKET_MESSAGE},
      {"output slice on tile 4095", graph({}, {binding({region(4095, 0x50000, 0, 64)})}),
       host_packet, HOST_PACKET_MESSAGE},
      {"output slice of 6 bytes", graph({}, {binding({region(1, 0x50000, 0, 6)})}), host_packet,
       HOST_PACKET_MESSAGE},
      {"output slice at a host offset off the word grid",
       graph({}, {binding({region(1, 0x50000, 2, 64)})}), host_packet, HOST_PACKET_MESSAGE},
  };
  for (const RefusedGraph& c : cases) {
    expect_refused(c);
  }
}

TEST(HostLayoutErrors, SizingOfEveryBindingComesFirstInputsBeforeOutputs) {
  const korvo_package::Binding unplannable = binding({region(4096, 0x50000, 0, 64)});
  const korvo_package::Binding wide_tile = binding({region(65536, 0x50000, 0, 64)});
  const korvo_package::Binding oversized = binding({region(1, 0x50000, U64_MAX, 1)});
  const korvo_package::Binding past_limit = binding({region(1, 0x50000, 0, 0xFFFFFFC0)});
  // Each graph holds at least two faults, and the expected error shows which check runs first.
  // Moving a check in the builder changes the result here even if every single-fault case still
  // passes. The tile narrowing case also has size 0 and an address past the input window, both
  // planning refusals, yet narrowing is reported.
  const RefusedGraph cases[] = {
      {"output sizing before input planning", graph({unplannable}, {oversized}),
       RuntimeError::fixed(BINDING_SIZE_OVERFLOW), "binding size overflow"},
      {"later input binding's end before the first one's slices",
       graph({unplannable, past_limit}, {}), RuntimeError::narrowing(),
       std::string(NARROWING_FAILURE_MESSAGE)},
      {"input end before output sizing", graph({past_limit}, {oversized}),
       RuntimeError::narrowing(), std::string(NARROWING_FAILURE_MESSAGE)},
      {"command page before any slice",
       graph({unplannable, binding({region(1, 0x50000, 0xFFFFEF84, 64)})}, {}),
       RuntimeError::fixed(COMMAND_PAGE_OFFSET_OVERFLOW), "command page offset overflow"},
      {"tile narrowing before planning", graph({binding({region(65536, 0x54000, 0, 0)})}, {}),
       RuntimeError::narrowing(), std::string(NARROWING_FAILURE_MESSAGE)},
      {"output tile narrowing before the closing read's tile", graph({}, {binding({region(65536, 0x1000, 0, 64)})}),
       RuntimeError::narrowing(), std::string(NARROWING_FAILURE_MESSAGE)},
      {"input slices before output slices", graph({unplannable}, {wide_tile}),
       RuntimeError::exchange(ExchangeError::host_packet()), HOST_PACKET_MESSAGE},
      {"slices in order within a binding",
       graph({binding({region(1, 0x50000, 0, 64), region(65536, 0x50000, 64, 64),
                       region(4096, 0x50000, 128, 64)})},
             {}),
       RuntimeError::narrowing(), std::string(NARROWING_FAILURE_MESSAGE)},
  };
  for (const RefusedGraph& c : cases) {
    expect_refused(c);
  }
}

// A command read asks for its word with a Short request header, which reaches host offsets below
// 0x20000000: a command page from there on could never be read, and is refused before any slice.
// Long slices that planning refuses make a small graph; the builder refuses it with the
// planning error and does not first reserve room for the chunks they would have had.
TEST(HostLayoutErrors, RefusedLongSlicesReserveNoMemoryForTheirChunks) {
  const RuntimeError host_packet = RuntimeError::exchange(ExchangeError::host_packet());
  // All slices cover the same file range, so the binding ends at 64 + 0x1FFF0000 = 0x1FFF0040 and
  // its command page at 0x1FFF1000 stays below 0x20000000. The graph therefore gets as far as
  // planning, where tile 4096 is refused, while the slice sizes add up to about 5 TB.
  const std::vector<korvo_package::RegionSlice> slices(10000, region(4096, 0x50000, 0, 0x1FFF0000));
  for (const bool as_inputs : {true, false}) {
    SCOPED_TRACE(as_inputs ? "host inputs" : "host outputs");
    const ExecutableGraph refused =
        as_inputs ? graph({binding(slices)}, {}) : graph({}, {binding(slices)});
    expect_refused(
        {"10000 slices of 512 MiB on tile 4096", refused, host_packet, HOST_PACKET_MESSAGE});
  }
}

TEST(HostLayoutErrors, CommandWordOutOfReachOfTheCommandRead) {
  const RuntimeError host_packet = RuntimeError::exchange(ExchangeError::host_packet());
  // In the first case the data ends at 64 + 0x1FFFEFC0 + 64 = 0x1FFFF040, which rounds up to a
  // command page at 0x20000000, the first one out of reach. The top page case ends exactly at
  // 0xFFFFF000, so the page fits 32 bits and is refused for reach; four bytes more would give the
  // page overflow instead. The last case pairs the first one's offsets with a tile that cannot be
  // narrowed, to show that reach is checked earlier.
  const RefusedGraph cases[] = {
      {"command word at 512 MiB", graph({}, {binding({region(0, 0x1000, 0x1FFFEFC0, 64)})}),
       host_packet, HOST_PACKET_MESSAGE},
      {"command word at the top page", graph({binding({region(1, 0x50000, 0xFFFFEF80, 64)})}, {}),
       host_packet, HOST_PACKET_MESSAGE},
      {"command word past 512 MiB, with phases",
       graph({}, {binding({region(0, 0x1000, 0x1FFFFFC0, 0x2000)})}, true), host_packet,
       HOST_PACKET_MESSAGE},
      {"before a slice's tile narrowing",
       graph({binding({region(65536, 0x50000, 0x1FFFEFC0, 64)})}, {}), host_packet,
       HOST_PACKET_MESSAGE},
  };
  for (const RefusedGraph& c : cases) {
    expect_refused(c);
  }
}

}  // namespace
}  // namespace korvo_runtime
