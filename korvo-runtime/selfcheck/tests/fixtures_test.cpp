/*
 * Pins down what an empty graph holds, how a binding's word count follows from its slice sizes,
 * and which error each kind of oversized total gives.
 */
#include "fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "korvo_runtime/layout/build_host_layout.hpp"

namespace korvo_runtime::tests {
namespace {

using korvo_package::RegionSlice;

// Only offset and size vary between cases; tile and address are fixed.
RegionSlice sized(std::uint64_t file_offset, std::uint64_t size) {
  return {.tile = 63, .tile_address = 0x53000, .file_offset = file_offset, .size = size};
}

TEST(Fixtures, EmptyGraphSchedulesNothingOn1472Tiles) {
  // With 1472 written out, a changed SCENARIO_TILE_COUNT fails here.
  EXPECT_EQ(empty_graph(), ExecutableGraph{.schedule = {.tile_count = 1472}});
}

TEST(Fixtures, TestBindingCountsItsSlicesBytesInWords) {
  struct Case {
    std::vector<RegionSlice> slices;
    std::uint32_t words;
  };
  const std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();
  // The last case totals 4294967295 bytes, the largest 32-bit count; divided by 4, that is
  // 1073741823 whole words with 3 bytes left over.
  const Case cases[] = {
      {{}, 0},
      {{sized(0, 64)}, 16},
      {{sized(0, 64), sized(64, 64)}, 32},
      {{sized(0, 6)}, 1},  // whole words only
      {{sized(0, u32_max - 3), sized(0, 3)}, 1073741823},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    const auto binding = test_binding("output", c.slices);
    ASSERT_TRUE(binding) << binding.error();
    EXPECT_EQ(*binding,
              (korvo_package::Binding{
                  .name = "output", .dtype = "u32", .shape = {c.words}, .slices = c.slices}));
  }
}

TEST(Fixtures, TestBindingRefusesTotalsBeyond32Bits) {
  const std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();
  const std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
  // 4294967295 + 1 still fits in 64 bits and fails only at the narrowing; the second total passes
  // 64 bits and fails in the sum.
  EXPECT_EQ(test_binding("big", {sized(0, u32_max), sized(0, 1)}),
            std::unexpected(RuntimeError::narrowing()));
  EXPECT_EQ(test_binding("huge", {sized(0, u64_max), sized(0, 1)}),
            std::unexpected(RuntimeError::fixed(BINDING_SIZE_OVERFLOW)));
}

}  // namespace
}  // namespace korvo_runtime::tests
