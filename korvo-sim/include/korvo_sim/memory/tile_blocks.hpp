#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>
#include <vector>

#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_sim/memory/tile_memory.hpp"

namespace korvo_sim {

// The most blocks of tile memory the model takes for a run of its own (512 MiB), whatever the
// layout: every tile's 256 blocks would be 4 GiB.
inline constexpr std::uint64_t MAX_TILE_MEMORY_BLOCKS = 131072;
inline constexpr std::string_view TILE_MEMORY_PAST_LIMIT =
    "the layout takes more than 131072 blocks of tile memory, 512 MiB, all that the exchange "
    "model holds";

// The blocks of tile memory that writes take memory for, each counted once however often it is
// written, so that a run can be refused before it takes them. The host exchange window of every
// tile counts from the start: host-to-tile packets write there, on whichever tile they name.
class TileBlocks {
 public:
  static constexpr std::uint64_t BLOCKS_PER_TILE = TILE_MEMORY_BYTES / TileMemory::BLOCK_BYTES;

  // The blocks a `write` of [address, address + bytes) on `tile` takes: every block it touches,
  // as far as it lies in the tile's memory.
  void add_write(std::uint32_t tile, std::uint64_t address, std::uint64_t bytes);
  // The blocks a `place` of the same takes: those it covers only in part, since the blocks it
  // fills whole read the caller's bytes.
  void add_place(std::uint32_t tile, std::uint64_t address, std::uint64_t bytes);

  // The blocks `add_write` of the same would add to the count.
  [[nodiscard]] std::uint64_t new_write_blocks(std::uint32_t tile, std::uint64_t address,
                                               std::uint64_t bytes) const;

  [[nodiscard]] std::uint64_t count() const { return count_; }
  [[nodiscard]] bool past_limit() const { return count_ > MAX_TILE_MEMORY_BLOCKS; }

 private:
  // The window lies on whole blocks.
  static_assert(korvo_exchange::HOST_EXCHANGE_WINDOW_BASE % TileMemory::BLOCK_BYTES == 0 &&
                korvo_exchange::HOST_EXCHANGE_WINDOW_END % TileMemory::BLOCK_BYTES == 0);
  static constexpr std::uint64_t WINDOW_FIRST_BLOCK =
      korvo_exchange::HOST_EXCHANGE_WINDOW_BASE / TileMemory::BLOCK_BYTES;
  static constexpr std::uint64_t WINDOW_END_BLOCK =
      korvo_exchange::HOST_EXCHANGE_WINDOW_END / TileMemory::BLOCK_BYTES;

  // True when the block is not counted yet.
  [[nodiscard]] bool is_new(std::uint32_t tile, std::uint64_t block) const;
  void add_block(std::uint32_t tile, std::uint64_t block);
  // Hands `visit` each block of the write, as far as it lies in tile memory.
  template <class Visit>
  static void write_blocks(std::uint32_t tile, std::uint64_t address, std::uint64_t bytes,
                           Visit visit);

  std::vector<std::bitset<BLOCKS_PER_TILE>> tiles_;  // up to the highest tile with a block
  std::uint64_t count_ = std::uint64_t{MODEL_TILE_COUNT} * (WINDOW_END_BLOCK - WINDOW_FIRST_BLOCK);

};

}  // namespace korvo_sim
