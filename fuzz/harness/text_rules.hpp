#pragma once

#include <algorithm>
#include <string_view>

namespace korvo_fuzz {

// The rules of the text of a refusal that the readers' targets check.

// No control character (C0 or DEL) that could break or rewrite the line.
[[nodiscard]] inline bool printable_line(std::string_view text) {
  return std::ranges::none_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// Made of field names and indices only.
[[nodiscard]] inline bool json_path_text(std::string_view path) {
  return std::ranges::all_of(path, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '[' ||
           c == ']';
  });
}

}  // namespace korvo_fuzz
