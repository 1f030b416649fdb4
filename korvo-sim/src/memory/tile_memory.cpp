#include "korvo_sim/memory/tile_memory.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace korvo_sim {
namespace {

// What a block never written holds.
constexpr std::array<std::byte, TileMemory::BLOCK_BYTES> ZERO_BLOCK{};

}  // namespace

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
  if (!memory->listed) {
    memory->listed = true;
    written_tiles_.push_back(tile);
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t at = address + done;
    const std::size_t in_block = at % BLOCK_BYTES;
    const std::size_t count = std::min(bytes.size() - done, BLOCK_BYTES - in_block);
    std::unique_ptr<Block>& block = memory->blocks[at / BLOCK_BYTES];
    if (!block) {
      if (spare_blocks_.empty()) {
        block = std::make_unique_for_overwrite<Block>();
      } else {
        block = std::move(spare_blocks_.back());
        spare_blocks_.pop_back();
      }
      // Zero but where this write covers it all.
      if (count != BLOCK_BYTES) {
        std::memset(block->data(), 0, BLOCK_BYTES);
      }
      ++touched_blocks_;
    }
    std::memcpy(block->data() + in_block, bytes.data() + done, count);
    done += count;
  }
  return {};
}

std::optional<std::span<const std::byte>> TileMemory::block_view(std::uint32_t tile,
                                                                std::uint32_t address,
                                                                std::size_t bytes) const {
  const std::size_t in_block = address % BLOCK_BYTES;
  if (!contains(tile, address, bytes) || bytes > BLOCK_BYTES - in_block) {
    return std::nullopt;
  }
  const Tile* memory = tile < tiles_.size() ? tiles_[tile].get() : nullptr;
  const Block* block = memory != nullptr ? memory->blocks[address / BLOCK_BYTES].get() : nullptr;
  return std::span<const std::byte>(block != nullptr ? block->data() : ZERO_BLOCK.data(), BLOCK_BYTES)
      .subspan(in_block, bytes);
}

void TileMemory::clear() {
  for (const std::uint32_t tile : written_tiles_) {
    Tile& memory = *tiles_[tile];
    for (std::unique_ptr<Block>& block : memory.blocks) {
      if (block) {
        spare_blocks_.push_back(std::move(block));
      }
    }
    memory.listed = false;
  }
  written_tiles_.clear();
  touched_blocks_ = 0;
}

}  // namespace korvo_sim
