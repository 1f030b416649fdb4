/*
 * Stages and collects two inputs and two outputs of 200 slices each, and requires that the
 * allocation count stays at zero across both calls.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <vector>

#include "counting_allocator.hpp"
#include "layout_graphs.hpp"

namespace korvo_runtime {
namespace {

// Staging and collecting use only the memory the caller gives them, whatever the slices.
TEST(StagingAllocation, StagesAndCollectsWithoutAllocating) {
  std::vector<korvo_package::RegionSlice> slices;
  for (std::uint32_t s = 0; s < 200; ++s) {
    // Slice 5, for example, is region(5, 0x51000, 20480, 4096); the third arguments step by 4096,
    // up to 199 * 4096.
    slices.push_back(layout_test::region(s % 1472, 0x50000 + s % 4 * 0x1000, s * 4096, 4096));
  }
  const korvo_package::Binding payload = layout_test::binding(std::move(slices));
  const ExecutableGraph graph = layout_test::graph({payload, payload}, {payload, payload});
  const auto layout = build_host_layout(graph);
  const auto placement = place_host_bindings(graph);
  ASSERT_TRUE(layout && placement);
  auto area = HostExchangeArea::create(layout->protocol);
  ASSERT_TRUE(area);
  std::vector<std::vector<std::byte>> tensors(2, std::vector<std::byte>(200 * 4096));
  const std::vector<std::span<const std::byte>> inputs(tensors.begin(), tensors.end());
  // Inputs and outputs view the same two tensors, so collecting may overwrite what was staged from
  // them.
  const std::vector<std::span<std::byte>> outputs(tensors.begin(), tensors.end());

  // Everything that allocates for the setup, the span vectors included, must come before this
  // reset.
  korvo_testing::reset_allocation_counts();
  const auto staged = stage_host_inputs(*placement, *layout, inputs, area->bytes());
  const auto collected = collect_host_outputs(*placement, *layout, area->bytes(), outputs);
  EXPECT_EQ(korvo_testing::allocation_counts().allocations, 0u);
  EXPECT_TRUE(staged) << staged.error();
  EXPECT_TRUE(collected) << collected.error();
}

}  // namespace
}  // namespace korvo_runtime
