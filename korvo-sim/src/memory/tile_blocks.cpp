/*
 * Counts the blocks of tile memory that writes take, without holding any bytes. Each range is
 * first cut to the tile's memory, then split into blocks, and add_block counts a block only the
 * first time its tile meets it. new_write_blocks walks the same blocks as add_write but marks
 * none, so a caller can ask before it commits.
 */
#include "korvo_sim/memory/tile_blocks.hpp"

#include <algorithm>

namespace korvo_sim {

namespace {

constexpr std::uint64_t BLOCK = TileMemory::BLOCK_BYTES;

// The end of [address, address + bytes) in the tile's memory, or nothing where it has no byte
// there (a write that fails, or takes nothing).
std::uint64_t end_in_tile(std::uint32_t tile, std::uint64_t address, std::uint64_t bytes) {
  if (tile >= MODEL_TILE_COUNT || bytes == 0 || address >= TILE_MEMORY_BYTES) {
    return address;
  }
  // Subtracting cannot wrap, as the address is inside the memory here, while address + bytes
  // could.
  return address + std::min<std::uint64_t>(bytes, TILE_MEMORY_BYTES - address);
}

}  // namespace

bool TileBlocks::is_new(std::uint32_t tile, std::uint64_t block) const {
  // Window blocks are never new, so they are never marked or counted.
  const bool in_window = block >= WINDOW_FIRST_BLOCK && block < WINDOW_END_BLOCK;
  return !in_window && (tile >= tiles_.size() || !tiles_[tile].test(static_cast<std::size_t>(block)));
}

void TileBlocks::add_block(std::uint32_t tile, std::uint64_t block) {
  if (!is_new(tile, block)) {
    return;
  }
  if (tile >= tiles_.size()) {
    tiles_.resize(std::size_t{tile} + 1);
  }
  tiles_[tile].set(static_cast<std::size_t>(block));
  ++count_;
}

template <class Visit>
void TileBlocks::write_blocks(std::uint32_t tile, std::uint64_t address, std::uint64_t bytes,
                              Visit visit) {
  const std::uint64_t end = end_in_tile(tile, address, bytes);
  if (end == address) {
    return;
  }
  for (std::uint64_t block = address / BLOCK; block * BLOCK < end; ++block) {
    visit(block);
  }
}

void TileBlocks::add_write(std::uint32_t tile, std::uint64_t address, std::uint64_t bytes) {
  write_blocks(tile, address, bytes, [&](std::uint64_t block) { add_block(tile, block); });
}

std::uint64_t TileBlocks::new_write_blocks(std::uint32_t tile, std::uint64_t address,
                                           std::uint64_t bytes) const {
  std::uint64_t added = 0;
  write_blocks(tile, address, bytes,
               [&](std::uint64_t block) { added += is_new(tile, block) ? 1u : 0u; });
  return added;
}

// Leaves out blocks covered whole: a range from 0 to two and a half blocks adds only block 2.
void TileBlocks::add_place(std::uint32_t tile, std::uint64_t address, std::uint64_t bytes) {
  const std::uint64_t end = end_in_tile(tile, address, bytes);
  if (end == address) {
    return;
  }
  // Only the first and the last block can be covered in part.
  if (address % BLOCK != 0 || end - address < BLOCK) {
    add_block(tile, address / BLOCK);
  }
  if (end % BLOCK != 0) {
    // For a range inside one block this can name the block just added; add_block then does
    // nothing.
    add_block(tile, (end - 1) / BLOCK);
  }
}

}  // namespace korvo_sim
