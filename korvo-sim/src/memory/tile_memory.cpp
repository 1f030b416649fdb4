/*
 * Stores tile memory in blocks that exist only where something was stored. For a tile, `bytes`
 * points at what a block reads as and `owned` holds the block that may be written; the two differ
 * after `place` borrows the caller's bytes. `write` and `place` share `store`, which cuts a range
 * at block bounds and either copies a piece through `write_block` or points at it. `clear` moves
 * owned blocks to a spare list, which later writes use up before allocating.
 */
#include "korvo_sim/memory/tile_memory.hpp"

#include <algorithm>
#include <cstring>

namespace korvo_sim {
std::expected<void, TileMemoryRange> TileMemory::read(std::uint32_t tile, std::uint32_t address,
                                                      std::span<std::byte> out) const {
  return visit(tile, address, out.size(),
               [out](std::size_t done, std::size_t count, std::span<const std::byte> piece) {
                 if (piece.empty()) {
                   std::memset(out.data() + done, 0, count);
                 } else {
                   std::memcpy(out.data() + done, piece.data(), count);
                 }
               });
}

void TileMemory::write_block(Tile& memory, std::size_t index, std::size_t in_block,
                             const std::byte* bytes, std::size_t count) {
  std::unique_ptr<Block>& block = memory.owned[index];
  const std::byte* before = memory.bytes[index];
  // Either nothing is owned here yet, or the block reads from borrowed bytes, which are const: the
  // content has to move into an owned block before it changes.
  if (!block || before != block->data()) {
    if (!block && spare_blocks_.empty()) {
      block = std::make_unique_for_overwrite<Block>();
    } else if (!block) {
      block = std::move(spare_blocks_.back());
      spare_blocks_.pop_back();
    }
    // What the block read before, but where this write covers it all.
    if (count != BLOCK_BYTES && before != nullptr) {
      std::memcpy(block->data(), before, BLOCK_BYTES);
    } else if (count != BLOCK_BYTES) {
      // A spare block still holds old data and a new one is uninitialised, so the bytes around a
      // partial write must be zeroed.
      std::memset(block->data(), 0, BLOCK_BYTES);
    }
    touched_blocks_ += before == nullptr;
    memory.bytes[index] = block->data();
  }
  std::memcpy(block->data() + in_block, bytes, count);
}

std::expected<void, TileMemoryRange> TileMemory::write(std::uint32_t tile, std::uint32_t address,
                                                       std::span<const std::byte> bytes) {
  return store(tile, address, bytes, false);
}

std::expected<void, TileMemoryRange> TileMemory::place(std::uint32_t tile, std::uint32_t address,
                                                       std::span<const std::byte> bytes) {
  return store(tile, address, bytes, true);
}

std::expected<void, TileMemoryRange> TileMemory::store(std::uint32_t tile, std::uint32_t address,
                                                       std::span<const std::byte> bytes,
                                                       bool in_place) {
  if (!contains(tile, address, bytes.size())) {
    return std::unexpected(TileMemoryRange{tile, address, bytes.size()});
  }
  // An empty store passes the range check but creates and lists no tile.
  if (bytes.empty()) {
    return {};
  }
  if (tile >= tiles_.size()) {
    tiles_.resize(std::size_t{tile} + 1);
  }
  std::unique_ptr<Tile>& memory = tiles_[tile];
  if (!memory) {
    memory = std::make_unique<Tile>();
  }
  if (!memory->listed) {
    memory->listed = true;
    written_tiles_.push_back(tile);
  }
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t at = address + done;
    const std::size_t in_block = at % BLOCK_BYTES;
    // A store of one block's length starting half a block in takes two rounds of half a block
    // each, so neither is placed and both are copied.
    const std::size_t count = std::min(bytes.size() - done, BLOCK_BYTES - in_block);
    if (in_place && count == BLOCK_BYTES) {
      touched_blocks_ += memory->bytes[at / BLOCK_BYTES] == nullptr;
      // Only the pointer is kept: the caller's bytes must stay alive and unchanged until this
      // block is rewritten or `clear` runs.
      memory->bytes[at / BLOCK_BYTES] = bytes.data() + done;
    } else {
      write_block(*memory, at / BLOCK_BYTES, in_block, bytes.data() + done, count);
    }
    done += count;
  }
  return {};
}

void TileMemory::clear() {
  // Last block first, so that writes in the same order take the blocks back in their order.
  for (auto tile = written_tiles_.rbegin(); tile != written_tiles_.rend(); ++tile) {
    Tile& memory = *tiles_[*tile];
    for (auto block = memory.owned.rbegin(); block != memory.owned.rend(); ++block) {
      if (*block) {
        spare_blocks_.push_back(std::move(*block));
      }
    }
    // Drops borrowed pointers too, along with those into the blocks just moved away.
    memory.bytes.fill(nullptr);
    memory.listed = false;
  }
  written_tiles_.clear();
  touched_blocks_ = 0;
}

}  // namespace korvo_sim
