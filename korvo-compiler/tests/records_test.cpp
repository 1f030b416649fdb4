/*
 * Pins the numeric values of Sharding and the value semantics of Schedule.
 */
#include <korvo_compiler.hpp>

#include <gtest/gtest.h>

namespace korvo_compiler {
namespace {

TEST(Schedule, ShardingHasItsFixedValues) {
  EXPECT_EQ(static_cast<int>(Sharding::Replicated), 0);
  EXPECT_EQ(static_cast<int>(Sharding::Rows), 1);
  EXPECT_EQ(static_cast<int>(Sharding::Columns), 2);
  EXPECT_EQ(static_cast<int>(Sharding::Heads), 3);
  // Checked at compile time, so a wider underlying type stops the build instead of failing a test.
  static_assert(sizeof(Sharding) == 1);
}

TEST(Schedule, CopyIsDeepAndComparesByValue) {
  Schedule schedule{.tile_count = 1472};
  schedule.phases.push_back(Exchange{
      .transfers = {{.source_tile = 1, .destination_tile = 2, .tensor = {3}, .bytes = 64}}});
  schedule.phases.push_back(Compute{.op = {4}, .commands = {}});
  schedule.allocations.push_back({.tensor = {3},
                                  .tile = 1,
                                  .address = 0x1000,
                                  .size = 64,
                                  .kind = ExchangeStaging{.phase = 0}});
  schedule.peak_sram[1] = 0x2000;
  Schedule copy = schedule;
  EXPECT_EQ(copy, schedule);
  // Edits the copy both inside a nested vector and in the map. The original must still show 64
  // bytes and one map entry, which would fail if the two shared storage.
  std::get<Exchange>(copy.phases[0]).transfers[0].bytes = 128;
  copy.peak_sram[2] = 1;
  EXPECT_EQ(std::get<Exchange>(schedule.phases[0]).transfers[0].bytes, 64u);
  EXPECT_EQ(schedule.peak_sram.size(), 1u);
  EXPECT_NE(copy, schedule);
  // A default variant holds its first alternative, so reordering AllocationKind would break this.
  EXPECT_TRUE(std::holds_alternative<Home>(AllocationKind{}));
}

}  // namespace
}  // namespace korvo_compiler
