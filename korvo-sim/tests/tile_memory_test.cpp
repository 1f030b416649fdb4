/*
 * Checks a sparse memory of many tiles through its public calls: bytes written or placed at a tile
 * address come back from reads and views, and untouched ones read as zero. Tests share no state,
 * as each builds its own TileMemory. Beside the bytes themselves, touched_bytes() shows in whole
 * blocks what a call took or left alone. A refused access returns the range it was asked for as
 * its error.
 */
#include "korvo_sim/memory/tile_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "model_fixture.hpp"

namespace korvo_sim {
namespace {

using test_support::tile_bytes;

// Byte i is i * 7 + 1 cut to eight bits: 1, 8, 15, and at i = 37 the value 260 becomes 4. As 7 is
// odd, 256 bytes in a row hold each value once, so a shift by a few bytes shows up in a
// comparison.
std::vector<std::byte> counting_bytes(std::size_t count) {
  std::vector<std::byte> bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<std::byte>(i * 7 + 1);
  }
  return bytes;
}

TEST(TileMemory, ReadsBackWhatWasWrittenAcrossBlocksAndZeroElsewhere) {
  TileMemory memory;
  const std::vector<std::byte> written = counting_bytes(3 * TileMemory::BLOCK_BYTES);
  // Starts mid-block, spans a whole block, ends mid-block.
  ASSERT_TRUE(memory.write(9, 0x50800, written));
  // 32 bytes of margin on either side: index 32 is the first written byte, at 0x50800, and index
  // 31 is the byte before it, at 0x507FF, which must still be zero.
  std::vector<std::byte> around(written.size() + 64);
  ASSERT_TRUE(memory.read(9, 0x50800 - 32, around));
  for (std::size_t i = 0; i < around.size(); ++i) {
    const bool inside = i >= 32 && i < 32 + written.size();
    ASSERT_EQ(around[i], inside ? written[i - 32] : std::byte{0}) << i;
  }
  std::array<std::byte, 16> other{};
  // Filled with 0xFF first, so that the zeros compared below can only come from the read.
  other.fill(std::byte{0xFF});
  ASSERT_TRUE(memory.read(10, 0x50800, other));
  EXPECT_EQ(other, (std::array<std::byte, 16>{}));
}

TEST(TileMemory, TakesOnlyTheBlocksWrittenToEvenOnEveryTile) {
  TileMemory memory;
  EXPECT_EQ(memory.touched_bytes(), 0u);
  const std::array<std::byte, 8> word{std::byte{1}};
  for (std::uint32_t tile = 0; tile < MODEL_TILE_COUNT; ++tile) {
    ASSERT_TRUE(memory.write(tile, 0xFFFF8, word));
  }
  EXPECT_EQ(memory.touched_bytes(), std::uint64_t{MODEL_TILE_COUNT} * TileMemory::BLOCK_BYTES);
  // Reading takes nothing; an empty write takes nothing.
  std::array<std::byte, 8> out{};
  ASSERT_TRUE(memory.read(5, 0, out));
  ASSERT_TRUE(memory.write(5, 0x1000, std::span<const std::byte>{}));
  EXPECT_EQ(memory.touched_bytes(), std::uint64_t{MODEL_TILE_COUNT} * TileMemory::BLOCK_BYTES);
}

TEST(TileMemory, ClearedMemoryReadsAsNewAndReusesItsBlocks) {
  TileMemory memory;
  const std::vector<std::byte> written = counting_bytes(2 * TileMemory::BLOCK_BYTES);
  ASSERT_TRUE(memory.write(3, 0x2000, written));
  ASSERT_TRUE(memory.write(4000, 0x800, written));
  memory.clear();
  EXPECT_EQ(memory.touched_bytes(), 0u);
  EXPECT_EQ(tile_bytes(memory, 3, 0x2000, written.size()), std::vector<std::byte>(written.size()));
  EXPECT_EQ(tile_bytes(memory, 4000, 0x800, written.size()),
            std::vector<std::byte>(written.size()));
  // A block handed out again holds zeros around a short write, and a view sees what a read does.
  const std::array<std::byte, 4> word{std::byte{9}, std::byte{8}, std::byte{7}, std::byte{6}};
  ASSERT_TRUE(memory.write(3, 0x2010, word));
  EXPECT_EQ(memory.touched_bytes(), TileMemory::BLOCK_BYTES);
  // 0x2010 is 16 bytes past 0x2000, so the word lands at index 16. The bytes around it must be
  // zero although this tile held the counting pattern there before clear().
  std::vector<std::byte> expected(32);
  std::copy(word.begin(), word.end(), expected.begin() + 16);
  EXPECT_EQ(tile_bytes(memory, 3, 0x2000, 32), expected);
  const auto view = memory.block_view(3, 0x2000, 32);
  ASSERT_TRUE(view);
  EXPECT_TRUE(std::ranges::equal(*view, expected));
  // Nothing was written to tile 4000 since clear(), yet a view is given and shows zeros: a missing
  // view speaks of the range, not of unwritten memory.
  const auto unwritten = memory.block_view(4000, 0x800, 32);
  ASSERT_TRUE(unwritten);
  EXPECT_TRUE(std::ranges::equal(*unwritten, std::vector<std::byte>(32)));
  // Across a block's end or out of tile memory there is no view.
  EXPECT_FALSE(memory.block_view(3, 0x2FFC, 8));
  EXPECT_FALSE(memory.block_view(3, 0xFFFFC, 8));
}

TEST(TileMemory, PlacedBytesReadAsWrittenOnesAndAreNeverWrittenThrough) {
  // Declared before the memory and so destroyed after it, since placed blocks go on reading these
  // bytes. The second vector is a separate copy to compare them with after the write.
  const std::vector<std::byte> placed = counting_bytes(2 * TileMemory::BLOCK_BYTES + 96);
  const std::vector<std::byte> kept = placed;
  TileMemory memory;
  // Two whole blocks read the caller's bytes; the 96 bytes past them are copied.
  ASSERT_TRUE(memory.place(7, 0x3000, placed));
  // Placed blocks count like written ones: two for the caller's whole blocks and one for the 96
  // copied bytes.
  EXPECT_EQ(memory.touched_bytes(), 3 * TileMemory::BLOCK_BYTES);
  EXPECT_EQ(tile_bytes(memory, 7, 0x3000, placed.size()), placed);
  // A write into a placed block changes the tile, not the caller's bytes.
  const std::array<std::byte, 4> word{std::byte{0xEE}, std::byte{0xEE}, std::byte{0xEE},
                                      std::byte{0xEE}};
  ASSERT_TRUE(memory.write(7, 0x4100, word));
  EXPECT_EQ(placed, kept);
  std::vector<std::byte> expected = placed;
  // 0x4100 - 0x3000 is 0x1100, the word's index within the placed range.
  std::copy(word.begin(), word.end(), expected.begin() + 0x1100);
  EXPECT_EQ(tile_bytes(memory, 7, 0x3000, placed.size()), expected);
  EXPECT_EQ(memory.touched_bytes(), 3 * TileMemory::BLOCK_BYTES);
  // Placing again over a written block reads the new bytes; clearing forgets them all.
  ASSERT_TRUE(memory.place(7, 0x4000, std::span(placed).first(TileMemory::BLOCK_BYTES)));
  EXPECT_EQ(tile_bytes(memory, 7, 0x4000, TileMemory::BLOCK_BYTES),
            std::vector(placed.begin(), placed.begin() + TileMemory::BLOCK_BYTES));
  EXPECT_FALSE(memory.place(7, 0xFFFFC, placed));
  memory.clear();
  EXPECT_EQ(tile_bytes(memory, 7, 0x3000, placed.size()), std::vector<std::byte>(placed.size()));
  EXPECT_EQ(memory.touched_bytes(), 0u);
}

TEST(TileMemory, RefusesAccessesOutsideATilesMegabyte) {
  struct Case {
    std::uint32_t tile;
    std::uint32_t address;
    std::size_t bytes;
    bool fits;
  };
  // Both limits are tried from each side: tile 4095 is the last one, and an empty range at
  // 0x100000 fits while four bytes there do not. 0xFFFFFFFC + 4 is 0 in 32 bits, so a bounds check
  // in 32-bit arithmetic would let that case through.
  const Case cases[] = {
      {4095, 0xFFFFC, 4, true},        {4096, 0, 4, false},
      {0, 0xFFFFC, 8, false},          {0, 0x100000, 0, true},
      {0, 0x100000, 4, false},         {0, 0xFFFFFFFC, 4, false},
      {0, 0, TILE_MEMORY_BYTES, true}, {0, 4, TILE_MEMORY_BYTES, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tile << " 0x" << std::hex << c.address << " " << c.bytes);
    // A new memory for each case, so zero touched bytes shows that the refused write took no
    // block.
    TileMemory memory;
    std::vector<std::byte> bytes(c.bytes);
    const auto written = memory.write(c.tile, c.address, bytes);
    const auto read = memory.read(c.tile, c.address, bytes);
    EXPECT_EQ(written.has_value(), c.fits);
    EXPECT_EQ(read.has_value(), c.fits);
    if (!c.fits) {
      EXPECT_EQ(written.error(), (TileMemoryRange{c.tile, c.address, c.bytes}));
      EXPECT_EQ(memory.touched_bytes(), 0u);
    }
  }
}

}  // namespace
}  // namespace korvo_sim
