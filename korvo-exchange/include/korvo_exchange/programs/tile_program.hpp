#pragma once

#include <cstdint>
#include <vector>

#include "korvo_exchange/encoding/instruction_set.hpp"

namespace korvo_exchange {

// What every exchange assembler returns: the tile instruction words in execution order, and the
// image of the program's packet area (word i at byte address packet_address + 4 × i).
struct TileToHostProgram {
  std::vector<std::uint32_t> instructions{};
  std::vector<std::uint32_t> packet_words{};

  friend bool operator==(const TileToHostProgram&, const TileToHostProgram&) = default;
};

}  // namespace korvo_exchange
