#pragma once

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string_view>

#include "korvo_exchange/echo_text.hpp"

namespace korvo_hostx {

// `text` in blocks that escape as the whole does: each block ends before a byte that continues
// no character begun in it, so that no character is split.
template <class Each>
void for_each_escaped_block(std::string_view text, const Each& each) {
  constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 16;
  constexpr std::size_t LONGEST_CHARACTER = 4;
  const auto continues = [&text](std::size_t at) {
    return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  while (!text.empty()) {
    std::size_t cut = std::min(BLOCK_BYTES, text.size());
    // A character that the cut would split begins at most three bytes before it.
    if (cut < text.size()) {
      for (std::size_t back = 0; back < LONGEST_CHARACTER && back < cut; ++back) {
        if (!continues(cut - back)) {
          cut -= back;
          break;
        }
      }
    }
    each(korvo_exchange::escaped_text(text.substr(0, cut)));
    text.remove_prefix(cut);
  }
}

// Writes `text` escaped as the tools show all text from their input, a block at a time, so
// that a long name is never copied whole.
inline void write_escaped(std::ostream& out, std::string_view text) {
  for_each_escaped_block(text, [&out](const std::string& block) { out << block; });
}

// How many bytes `text` takes once escaped.
[[nodiscard]] inline std::size_t escaped_size(std::string_view text) {
  std::size_t size = 0;
  for_each_escaped_block(text, [&size](const std::string& block) { size += block.size(); });
  return size;
}

}  // namespace korvo_hostx
