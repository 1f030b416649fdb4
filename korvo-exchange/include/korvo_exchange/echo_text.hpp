#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvo_exchange {

// How many bytes of escaped text an error line echoes before it cuts the rest to "...".
inline constexpr std::size_t ECHO_LIMIT = 200;

// `text` as an error line may echo it: a control character as `\n`, `\t`, `\r` or `\xHH`, a
// backslash as `\\` and a double quote as `\"`, so that echoed input can neither break the
// line nor close its quotes; cut to `limit` bytes with "..." after the cut. Other bytes stay,
// so UTF-8 names read as written, and the cut never splits a UTF-8 sequence.
[[nodiscard]] inline std::string echoed_text(std::string_view text,
                                             std::size_t limit = ECHO_LIMIT) {
  constexpr std::string_view HEX = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::string piece;
    if (byte == '\n') {
      piece = "\\n";
    } else if (byte == '\t') {
      piece = "\\t";
    } else if (byte == '\r') {
      piece = "\\r";
    } else if (byte == '\\' || byte == '"') {
      piece = {'\\', static_cast<char>(byte)};
    } else if (byte < 0x20 || byte == 0x7F) {
      piece = {'\\', 'x', HEX[byte >> 4], HEX[byte & 0xF]};
    } else {
      piece = static_cast<char>(byte);
      // A UTF-8 sequence goes whole: its continuation bytes are 10xxxxxx.
      while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
        piece += text[++i];
      }
    }
    if (out.size() + piece.size() > limit) {
      return out + "...";
    }
    out += piece;
  }
  return out;
}

}  // namespace korvo_exchange
