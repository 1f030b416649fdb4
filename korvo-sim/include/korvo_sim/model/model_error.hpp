#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace korvo_sim {

// A break of what the words of an exchange promise each other, found while a tile ran its
// program: the tile, the index of the instruction being executed, its word, and what was
// expected there (with what was found).
struct ModelError {
  std::uint32_t tile = 0;
  std::size_t instruction = 0;
  std::uint32_t word = 0;
  std::string expected{};

  // e.g. "tile 5, instruction 9 (0x782a02c3): expected ..."
  [[nodiscard]] std::string message() const;

  friend bool operator==(const ModelError&, const ModelError&) = default;
};

std::ostream& operator<<(std::ostream& out, const ModelError& error);

}  // namespace korvo_sim
