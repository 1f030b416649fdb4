#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace korvo_sim {

// What a send can reach of one tile's memory: word addresses up to 0x3FFFF.
inline constexpr std::uint32_t TILE_MEMORY_BYTES = 0x100000;
// Host packets name physical tiles 0 to 4095.
inline constexpr std::uint32_t MODEL_TILE_COUNT = 4096;

// A tile memory access that leaves the tile's memory, or names a tile past 4095.
struct TileMemoryRange {
  std::uint32_t tile = 0;
  std::uint64_t address = 0;
  std::uint64_t bytes = 0;

  friend bool operator==(const TileMemoryRange&, const TileMemoryRange&) = default;
};

// The memory of every physical tile, 1 MiB each, zero until written. Memory is taken in
// blocks of 4 KiB on first write, so a model of many tiles costs only what its programs touch.
// `clear` makes it zero again but keeps its blocks for the next writes, so that a model that
// runs one layout after another reuses the same pages. `place` writes as `write` does, but
// lets the blocks it fills whole read the caller's bytes in place until they are written.
class TileMemory {
 public:
  static constexpr std::uint32_t BLOCK_BYTES = 4096;

  // True when [address, address + bytes) lies in the memory of a tile 0 to 4095.
  [[nodiscard]] static bool contains(std::uint32_t tile, std::uint64_t address,
                                     std::uint64_t bytes) {
    return tile < MODEL_TILE_COUNT && address <= TILE_MEMORY_BYTES &&
           bytes <= TILE_MEMORY_BYTES - address;
  }

  [[nodiscard]] std::expected<void, TileMemoryRange> read(std::uint32_t tile, std::uint32_t address,
                                                          std::span<std::byte> out) const;
  [[nodiscard]] std::expected<void, TileMemoryRange> write(std::uint32_t tile,
                                                           std::uint32_t address,
                                                           std::span<const std::byte> bytes);
  // As `write`, but each block that `bytes` covers whole reads them where they are instead of
  // a copy, until the block is written again or the memory is cleared: `bytes` must stay as
  // they are until then. A block placed so counts as taken.
  [[nodiscard]] std::expected<void, TileMemoryRange> place(std::uint32_t tile,
                                                           std::uint32_t address,
                                                           std::span<const std::byte> bytes);

  // The bytes of [address, address + bytes) where they lie in one block: the block's own bytes,
  // or zeros where it was never written. Nothing where they cross a block or leave tile memory.
  [[nodiscard]] std::optional<std::span<const std::byte>> block_view(std::uint32_t tile,
                                                                     std::uint32_t address,
                                                                     std::size_t bytes) const {
    const std::size_t in_block = address % BLOCK_BYTES;
    if (!contains(tile, address, bytes) || bytes > BLOCK_BYTES - in_block) {
      return std::nullopt;
    }
    const Tile* memory = tile < tiles_.size() ? tiles_[tile].get() : nullptr;
    const std::byte* block = memory != nullptr ? memory->bytes[address / BLOCK_BYTES] : nullptr;
    return std::span<const std::byte>(block != nullptr ? block : ZERO_BLOCK.data(), BLOCK_BYTES)
        .subspan(in_block, bytes);
  }

  // Hands `visit(done, count, piece)` the bytes of [address, address + bytes) block by block, in
  // order; a piece of a block never written is empty, standing for as many zero bytes as
  // `count`. Fails as `read` does.
  template <class Visit>
  [[nodiscard]] std::expected<void, TileMemoryRange> visit(std::uint32_t tile,
                                                           std::uint32_t address, std::size_t bytes,
                                                           Visit visit) const {
    if (!contains(tile, address, bytes)) {
      return std::unexpected(TileMemoryRange{tile, address, bytes});
    }
    const Tile* memory = tile < tiles_.size() ? tiles_[tile].get() : nullptr;
    for (std::size_t done = 0; done < bytes;) {
      const std::size_t at = address + done;
      const std::size_t in_block = at % BLOCK_BYTES;
      const std::size_t count = std::min(bytes - done, BLOCK_BYTES - in_block);
      const std::byte* block = memory != nullptr ? memory->bytes[at / BLOCK_BYTES] : nullptr;
      visit(done, count,
            block != nullptr ? std::span<const std::byte>(block + in_block, count)
                             : std::span<const std::byte>{});
      done += count;
    }
    return {};
  }

  // Bytes of the blocks taken since the memory was made or last cleared.
  [[nodiscard]] std::uint64_t touched_bytes() const { return touched_blocks_ * BLOCK_BYTES; }

  // Every byte reads as zero again, as in a memory just made; the blocks are kept for later
  // writes. Costs the tiles written, not the blocks.
  void clear();

 private:
  static constexpr std::uint32_t BLOCKS_PER_TILE = TILE_MEMORY_BYTES / BLOCK_BYTES;
  using Block = std::array<std::byte, BLOCK_BYTES>;
  // What a block never written holds.
  static constexpr Block ZERO_BLOCK{};
  struct Tile {
    // What each block reads: its own block, placed bytes, or nothing for zeros.
    std::array<const std::byte*, BLOCKS_PER_TILE> bytes{};
    std::array<std::unique_ptr<Block>, BLOCKS_PER_TILE> owned{};
    bool listed = false;  // in written_tiles_
  };

  [[nodiscard]] std::expected<void, TileMemoryRange> store(std::uint32_t tile,
                                                           std::uint32_t address,
                                                           std::span<const std::byte> bytes,
                                                           bool in_place);
  // Writes `count` bytes at `in_block` of block `index`, into a block of its own.
  void write_block(Tile& memory, std::size_t index, std::size_t in_block, const std::byte* bytes,
                   std::size_t count);

  std::vector<std::unique_ptr<Tile>> tiles_;  // up to the highest tile written
  std::vector<std::uint32_t> written_tiles_;  // tiles with a block, since the last clear
  std::vector<std::unique_ptr<Block>> spare_blocks_;  // blocks cleared, for later writes
  std::uint64_t touched_blocks_ = 0;
};

}  // namespace korvo_sim
