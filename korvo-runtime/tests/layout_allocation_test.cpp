#include <gtest/gtest.h>

#include <cstdint>

#include "counting_allocator.hpp"
#include "layout_graphs.hpp"

namespace korvo_runtime {
namespace {

using korvo_testing::allocation_counts;
using korvo_testing::reset_allocation_counts;

// `bindings` host inputs and as many host outputs of `slices` slices of 192 bytes each; binding
// bases only 64-aligned, so some slices cross a page and some inputs go as several chunks.
ExecutableGraph graph_of(std::uint32_t bindings, std::uint32_t slices) {
  std::vector<korvo_package::Binding> inputs;
  std::vector<korvo_package::Binding> outputs;
  for (std::uint32_t b = 0; b < bindings; ++b) {
    std::vector<korvo_package::RegionSlice> input_slices;
    std::vector<korvo_package::RegionSlice> output_slices;
    for (std::uint32_t s = 0; s < slices; ++s) {
      input_slices.push_back(layout_test::region(b % 1472, 0x50000 + s % 8 * 0x400, s * 192, 192));
      output_slices.push_back(layout_test::region(b % 1472, 0x60000, s * 192, 192));
    }
    inputs.push_back(layout_test::binding(std::move(input_slices)));
    outputs.push_back(layout_test::binding(std::move(output_slices)));
  }
  return layout_test::graph(std::move(inputs), std::move(outputs), true);
}

// The layout allocates the same few vectors whatever the number of slices, each sized once for
// exactly its records.
TEST(LayoutAllocation, AllocatesNoVectorPerSliceAndSizesEachOnce) {
  std::size_t small_allocations = 0;
  for (const auto& [bindings, slices] : {std::pair{2u, 30u}, std::pair{300u, 40u}}) {
    SCOPED_TRACE(testing::Message() << bindings << " bindings of " << slices << " slices");
    const ExecutableGraph graph = graph_of(bindings, slices);
    reset_allocation_counts();
    const auto layout = build_host_layout(graph);
    const std::size_t allocations = allocation_counts().allocations;
    ASSERT_TRUE(layout.has_value()) << layout.error();
    small_allocations = small_allocations == 0 ? allocations : small_allocations;
    EXPECT_EQ(allocations, small_allocations);
    const korvo_package::HostCall& call = layout->protocol.calls.front();
    EXPECT_GT(call.inputs.size(), std::size_t{bindings} * slices);
    EXPECT_GT(layout->inputs.size(), std::size_t{bindings} * slices + 2);
    EXPECT_EQ(layout->inputs.capacity(), layout->inputs.size());
    EXPECT_EQ(layout->outputs.capacity(), layout->outputs.size());
    EXPECT_EQ(call.inputs.capacity(), call.inputs.size());
    EXPECT_EQ(call.outputs.capacity(), call.outputs.size());
  }
}

// Laid out again into the same layout, or into one that held a larger graph, nothing is
// allocated and the layout is the one the value form gives.
TEST(LayoutAllocation, AReusedLayoutAllocatesNothingWhenNoVectorGrows) {
  const ExecutableGraph large = graph_of(300, 40);
  const ExecutableGraph small = graph_of(2, 30);
  HostLayout reused;
  ASSERT_TRUE(build_host_layout(large, reused));
  for (const ExecutableGraph* g : {&large, &small, &large}) {
    reset_allocation_counts();
    ASSERT_TRUE(build_host_layout(*g, reused));
    EXPECT_EQ(allocation_counts().allocations, 0u);
    EXPECT_EQ(reused, build_host_layout(*g));
  }
}

}  // namespace
}  // namespace korvo_runtime
