// The placement of the host bindings: where each binding starts in the host pages and in its
// direction's image, the same placement the builder lays the slices out by, and the same
// refusals.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "layout_graph_source.hpp"
#include "layout_graphs.hpp"

namespace korvo_runtime {
namespace {

using namespace layout_test;
using korvo_package::Binding;
using korvo_package::RegionSlice;

// The largest 64-bit value. The refusal cases below build slice offsets from it, so that offset
// plus size, or start plus size, no longer fits 64 bits.
constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

// The first two arguments are easy to swap: the offset in the host pages comes first, then the
// offset in the direction's image.
HostBindingPlacement at(std::uint32_t host_offset, std::uint64_t image_offset, std::uint64_t size) {
  return {.host_offset = host_offset, .image_offset = image_offset, .size = size};
}

// Host starts are rounded up and image offsets are not. After a first binding of 36 bytes the host
// side stands at 64 + 36 = 100, so the next binding starts at 128, while its image offset is 36.
// The end is the last byte used, not rounded: 128 + 36 = 164. Each direction counts from 64 again,
// so an empty one ends at 64.
TEST(HostPlacement, PlacesEachDirectionFrom64On64ByteBoundaries) {
  const Binding b36 = binding({region(1, 0x50000, 0, 36)});
  // The slice listed first ends last. The binding's size is the furthest slice end, 100 + 28 =
  // 128, and neither the 32 bytes carried nor the end of the last slice listed, 4.
  const Binding gap = binding({region(1, 0x50000, 100, 28), region(2, 0x50000, 0, 4)});
  const struct {
    std::string name;
    ExecutableGraph graph;
    HostPlacement placement;
  } cases[] = {
      {"no bindings", graph({}, {}), {.inputs = {.end = 64}, .outputs = {.end = 64}}},
      {"36 bytes, then 36 more from 128",
       graph({b36, b36}, {}),
       {.inputs = {.bindings = {at(64, 0, 36), at(128, 36, 36)}, .end = 164},
        .outputs = {.end = 64}}},
      {"a binding without slices takes no room",
       graph({}, {b36, binding({}), b36}),
       {.inputs = {.end = 64},
        .outputs = {.bindings = {at(64, 0, 36), at(128, 36, 0), at(128, 36, 36)}, .end = 164}}},
      {"unsorted slices with a gap size to the last byte",
       graph({gap, b36}, {b36}),
       {.inputs = {.bindings = {at(64, 0, 128), at(192, 128, 36)}, .end = 228},
        .outputs = {.bindings = {at(64, 0, 36)}, .end = 100}}},
      {"an end exactly at the 32-bit limit",
       graph({binding({region(1, 0, 0, 0xFFFFFFFF - 64)})}, {}),
       {.inputs = {.bindings = {at(64, 0, 0xFFFFFFFF - 64)}, .end = 0xFFFFFFFF},
        .outputs = {.end = 64}}},
  };
  for (const auto& c : cases) {
    const auto placement = place_host_bindings(c.graph);
    ASSERT_TRUE(placement) << c.name << ": " << placement.error();
    EXPECT_EQ(*placement, c.placement) << c.name;
  }
}

TEST(HostPlacement, RefusesWhatTheBuilderRefusesInputsFirst) {
  // One byte more than the largest binding accepted above: 64 + (0xFFFFFFFF - 63) is 0x100000000,
  // which 32 bits cannot hold.
  const Binding past_limit = binding({region(1, 0, 0, 0xFFFFFFFF - 63)});
  // U64_MAX + 1 wraps to 0. With an unchecked sum the other slice, ending at 8, would win and the
  // binding would pass as 8 bytes long.
  const Binding size_overflow = binding({region(1, 0, 4, 4), region(1, 0, U64_MAX, 1)});
  // The slice end itself fits, at exactly U64_MAX. Only adding the binding's start of 64 wraps, to
  // 63, which would look well within the 32-bit limit if the sum were not checked.
  const Binding wraps = binding({region(1, 0, U64_MAX - 63, 63)});
  // In the cases that fail on both sides the two bindings fail with different errors, so the error
  // returned tells which was reached first.
  const struct {
    std::string name;
    ExecutableGraph graph;
    RuntimeError error;
  } cases[] = {
      {"end one byte past the limit", graph({past_limit}, {}), RuntimeError::narrowing()},
      {"size overflow in the outputs", graph({}, {size_overflow}),
       RuntimeError::fixed(BINDING_SIZE_OVERFLOW)},
      {"start plus size wraps 64 bits", graph({}, {wraps}), RuntimeError::narrowing()},
      {"the inputs' failure comes first", graph({past_limit}, {size_overflow}),
       RuntimeError::narrowing()},
      {"a later input's failure before any output's",
       graph({binding({}), size_overflow}, {past_limit}),
       RuntimeError::fixed(BINDING_SIZE_OVERFLOW)},
  };
  for (const auto& c : cases) {
    const auto placement = place_host_bindings(c.graph);
    ASSERT_FALSE(placement) << c.name;
    EXPECT_EQ(placement.error(), c.error) << c.name << ": " << placement.error();
    // The layout builder gets the same graph and must return the same error, so neither can change
    // its checks or their order alone.
    const auto layout = build_host_layout(c.graph);
    ASSERT_FALSE(layout) << c.name;
    EXPECT_EQ(layout.error(), c.error) << c.name << ": " << layout.error();
  }
}

// The transfers and host slices of each region slice start where the placement puts its
// binding: host offset = binding start + file_offset, image offset = binding image + file_offset.
void expect_placed_where_laid_out(std::span<const HostTransfer> transfers,
                                  std::span<const korvo_package::HostSlice> slices,
                                  std::span<const Binding> bindings,
                                  const HostDirectionPlacement& placement) {
  // The loop below indexes the placement by binding number, so the counts must agree first.
  ASSERT_EQ(placement.bindings.size(), bindings.size());
  // Both cursors run on across bindings and are not reset. They advance separately, because a
  // region slice may be cut into a different number of transfers than host slices.
  std::size_t next_transfer = 0;
  std::size_t next_slice = 0;
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    const HostBindingPlacement& place = placement.bindings[b];
    for (const RegionSlice& region_slice : bindings[b].slices) {
      const std::uint64_t host_offset = place.host_offset + region_slice.file_offset;
      ASSERT_LT(next_transfer, transfers.size());
      EXPECT_EQ(transfers[next_transfer].host_offset, host_offset);
      // A ToTile run goes as several chunks; step over those of this region slice.
      std::uint64_t carried = 0;
      while (carried < region_slice.size) {
        ASSERT_LT(next_transfer, transfers.size());
        EXPECT_EQ(transfers[next_transfer].host_offset, host_offset + carried);
        // One ToHost transfer stands for the whole region slice, so it ends the loop in one step.
        // Other transfers add only their own bytes, and the next is expected right after them.
        carried += transfers[next_transfer].direction == HostDirection::ToHost
                       ? region_slice.size
                       : transfers[next_transfer].bytes;
        ++next_transfer;
      }
      ASSERT_LT(next_slice, slices.size());
      const korvo_package::HostSlice& first = slices[next_slice];
      // The 64-bit 4096 keeps the product from being computed in a narrower type.
      EXPECT_EQ(first.page * std::uint64_t{4096} + first.page_offset, host_offset);
      EXPECT_EQ(first.file_offset, place.image_offset + region_slice.file_offset);
      std::uint64_t cut = 0;
      while (cut < region_slice.size) {
        ASSERT_LT(next_slice, slices.size());
        cut += slices[next_slice++].size;
      }
    }
  }
  // Both lists must be used up, or a transfer or slice belonging to no region slice would go
  // unnoticed.
  EXPECT_EQ(next_transfer, transfers.size());
  EXPECT_EQ(next_slice, slices.size());
}

TEST(HostPlacement, IsWhereTheBuilderLaysOutEverySliceOfGeneratedGraphs) {
  std::size_t built = 0;
  std::size_t refused_placements = 0;
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    SmallHostileGraphs source(seed);
    for (int n = 0; n < 50; ++n) {
      const ExecutableGraph g = source.next();
      SCOPED_TRACE("seed " + std::to_string(seed) + ", graph " + std::to_string(n));
      const auto placement = place_host_bindings(g);
      const auto layout = build_host_layout(g);
      // A refused placement must mean a refused layout with the same error. The reverse is not
      // asked: the builder may refuse a graph whose placement succeeds, and such graphs are
      // skipped below.
      if (!placement) {
        ++refused_placements;
        ASSERT_FALSE(layout);
        EXPECT_EQ(layout.error(), placement.error());
        continue;
      }
      if (!layout || layout->protocol.calls.empty()) {
        continue;
      }
      ++built;
      const std::span<const HostTransfer> inputs = layout->inputs;
      const std::span<const HostTransfer> outputs = layout->outputs;
      const korvo_package::HostCall& call = layout->protocol.calls.front();
      // Step over the command reads around each stage.
      const std::size_t trailing = g.schedule.phases.empty() ? 0 : 1;
      // The read before a stage is expected only if that direction has bindings. The trailing read
      // sits at the end of the inputs, so only their span is shortened for it.
      const std::size_t leading_in = g.host_inputs.empty() ? 0 : 1;
      const std::size_t leading_out = g.host_outputs.empty() ? 0 : 1;
      expect_placed_where_laid_out(
          inputs.subspan(leading_in, inputs.size() - leading_in - trailing), call.inputs,
          g.host_inputs, placement->inputs);
      expect_placed_where_laid_out(outputs.subspan(leading_out), call.outputs, g.host_outputs,
                                   placement->outputs);
      // A failed ASSERT in the helper returns from the helper alone, so the test has to stop
      // itself here.
      if (HasFatalFailure()) {
        return;
      }
    }
  }
  // Of the 3000 graphs, enough must reach each branch for the comparison to mean something.
  EXPECT_GE(built, 500u);
  EXPECT_GE(refused_placements, 50u);
}

}  // namespace
}  // namespace korvo_runtime
