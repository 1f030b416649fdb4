#include "korvo_sim/memory/tile_memory.hpp"

#include <algorithm>
#include <cstring>

namespace korvo_sim {

bool TileMemory::contains(std::uint32_t tile, std::uint64_t address, std::uint64_t bytes) {
  return tile < MODEL_TILE_COUNT && address <= TILE_MEMORY_BYTES &&
         bytes <= TILE_MEMORY_BYTES - address;
}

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

std::expected<void, TileMemoryRange> TileMemory::write(std::uint32_t tile, std::uint32_t address,
                                                       std::span<const std::byte> bytes) {
  if (!contains(tile, address, bytes.size())) {
    return std::unexpected(TileMemoryRange{tile, address, bytes.size()});
  }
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
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t at = address + done;
    const std::size_t in_block = at % BLOCK_BYTES;
    const std::size_t count = std::min(bytes.size() - done, BLOCK_BYTES - in_block);
    std::unique_ptr<Block>& block = memory->blocks[at / BLOCK_BYTES];
    if (!block) {
      // Zero but where this write covers it all.
      block = count == BLOCK_BYTES ? std::make_unique_for_overwrite<Block>()
                                   : std::make_unique<Block>();
      ++touched_blocks_;
    }
    std::memcpy(block->data() + in_block, bytes.data() + done, count);
    done += count;
  }
  return {};
}

}  // namespace korvo_sim
