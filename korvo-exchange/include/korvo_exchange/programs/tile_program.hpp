#pragma once

#include <cstdint>
#include <vector>

namespace korvo_exchange {

// What every exchange assembler returns: the tile instruction words in execution order, and the
// image of the program's packet area (word i at byte address packet_address + 4 × i).
struct TileToHostProgram {
  std::vector<std::uint32_t> instructions{};
  std::vector<std::uint32_t> packet_words{};

  friend bool operator==(const TileToHostProgram&, const TileToHostProgram&) = default;
};

// Literal instruction words of the exchange programs.
inline constexpr std::uint32_t EXCHANGE_PROGRAM_END = 0x43A00000;

}  // namespace korvo_exchange
