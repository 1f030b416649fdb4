#include "korvo_sim/run/packet_areas.hpp"

#include <gtest/gtest.h>

#include "layout_graphs.hpp"

namespace korvo_sim {
namespace {

using korvo_runtime::layout_test::binding;
using korvo_runtime::layout_test::graph;
using korvo_runtime::layout_test::region;

TEST(PacketAreas, LieInTheFirstGapOfTheTileThatHoldsThem) {
  const auto g = graph({binding({region(0, 0x50020, 0, 64), region(5, 0x50000, 64, 0x4000)})},
                       {binding({region(5, 0x0, 0, 0x100), region(5, 0x108, 0x100, 0x10)})});
  const auto layout = korvo_runtime::build_host_layout(g);
  ASSERT_TRUE(layout);
  const PacketAreas areas(g, *layout);
  // Tile 0: the command word takes 0x50000..0x50003, the input 0x50020..0x5005F; below is free.
  EXPECT_EQ(areas.packet_address(0, 24), 0u);
  // Tile 5: 0x100..0x107 fits 8 bytes but not 16; after 0x118 the next gap runs to the window.
  EXPECT_EQ(areas.packet_address(5, 8), 0x100u);
  EXPECT_EQ(areas.packet_address(5, 16), 0x118u);
  EXPECT_EQ(areas.packet_address(5, 0x50000 - 0x118), 0x118u);
  EXPECT_EQ(areas.packet_address(5, 0x50000 - 0x117), 0x54000u);
  EXPECT_EQ(areas.packet_address(5, 0x100000 - 0x54000), 0x54000u);
  EXPECT_EQ(areas.packet_address(5, 0x100000 - 0x54000 + 8), std::nullopt);
  // An untouched tile has all of its memory.
  EXPECT_EQ(areas.packet_address(7, 0x100000), 0u);
  EXPECT_EQ(areas.packet_address(7, 0x100008), std::nullopt);
  // The zero-byte read names a free place of the window; tile 5's window is full.
  EXPECT_EQ(areas.zero_read_address(0), 0x50060u);
  EXPECT_EQ(areas.zero_read_address(7), 0x50000u);
  EXPECT_EQ(areas.zero_read_address(5), 0x50000u);
}

}  // namespace
}  // namespace korvo_sim
