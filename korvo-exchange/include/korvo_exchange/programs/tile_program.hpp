#pragma once

#include <cstdint>
#include <vector>

#include "korvo_exchange/encoding/instruction_set.hpp"

namespace korvo_exchange {

// Packet words are sent in two-word pairs (a header or a control pair), so packet areas are
// laid out and aligned in pairs of this many bytes.
inline constexpr std::uint32_t PACKET_PAIR_BYTES = 8;

// What every exchange assembler returns: the tile instruction words in execution order, and the
// image of the program's packet area (word i at byte address packet_address + 4 × i).
struct TileToHostProgram {
  std::vector<std::uint32_t> instructions{};
  std::vector<std::uint32_t> packet_words{};

  friend bool operator==(const TileToHostProgram&, const TileToHostProgram&) = default;
};

}  // namespace korvo_exchange
