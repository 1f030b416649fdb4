#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "korvo_sim/memory/tile_memory.hpp"

namespace korvo_sim::test_support {

// Bytes that differ from their neighbours and from zero, so a shifted or lost byte shows.
inline std::vector<std::byte> pattern_bytes(std::size_t count, std::uint32_t seed) {
  std::vector<std::byte> bytes(count);
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::byte& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::byte>((state >> 24) | 1u);
  }
  return bytes;
}

inline std::vector<std::byte> tile_bytes(const TileMemory& memory, std::uint32_t tile,
                                         std::uint32_t address, std::size_t count) {
  std::vector<std::byte> bytes(count);
  if (!memory.read(tile, address, bytes)) {
    bytes.clear();
  }
  return bytes;
}

}  // namespace korvo_sim::test_support
