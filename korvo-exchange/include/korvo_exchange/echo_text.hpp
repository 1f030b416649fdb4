#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvo_exchange {

// How many bytes of escaped text an error line echoes before it cuts the rest to "...".
inline constexpr std::size_t ECHO_LIMIT = 200;

namespace detail {

// The length of the well-formed UTF-8 sequence at the start of `text`, 0 if there is none:
// no overlong form, no surrogate, nothing past U+10FFFF.
[[nodiscard]] constexpr std::size_t utf8_sequence(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      return 0;
    }
  }
  return length;
}

// The code point of a well-formed sequence of `length` bytes.
[[nodiscard]] constexpr std::uint32_t code_point(std::string_view sequence, std::size_t length) {
  constexpr unsigned char LEAD_BITS[] = {0, 0, 0x1F, 0x0F, 0x07};
  std::uint32_t point = static_cast<unsigned char>(sequence[0]) & LEAD_BITS[length];
  for (std::size_t i = 1; i < length; ++i) {
    point = (point << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3Fu);
  }
  return point;
}

}  // namespace detail

// `text` as the tools show what they echo from their input, on standard output and standard
// error alike, so that echoed input can neither break the line, move the cursor nor close its
// quotes: a control character (C0, DEL) as `\n`, `\t`, `\r` or `\xHH`, a C1 control and the
// line and paragraph separators as `\uHHHH`, a byte that is no part of well-formed UTF-8 as
// `\xHH`, a backslash as `\\` and a double quote as `\"`; cut to `limit` bytes with "..." after
// the cut. Other characters stay, so UTF-8 names read as written, and the cut never splits a
// character or an escape.
[[nodiscard]] inline std::string echoed_text(std::string_view text,
                                             std::size_t limit = ECHO_LIMIT) {
  constexpr std::string_view HEX = "0123456789abcdef";
  const auto hex_byte = [&HEX](std::uint32_t value) {
    return std::string{'\\', 'x', HEX[value >> 4], HEX[value & 0xF]};
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::string piece;
    std::size_t taken = 1;
    if (byte == '\n') {
      piece = "\\n";
    } else if (byte == '\t') {
      piece = "\\t";
    } else if (byte == '\r') {
      piece = "\\r";
    } else if (byte == '\\' || byte == '"') {
      piece = {'\\', static_cast<char>(byte)};
    } else if (byte < 0x20 || byte == 0x7F) {
      piece = hex_byte(byte);
    } else if (byte < 0x80) {
      piece = static_cast<char>(byte);
    } else if (const std::size_t length = detail::utf8_sequence(text.substr(i)); length == 0) {
      piece = hex_byte(byte);
    } else {
      taken = length;
      const std::uint32_t point = detail::code_point(text.substr(i), length);
      if (point <= 0x9F || point == 0x2028 || point == 0x2029) {
        piece = std::string("\\u") + HEX[point >> 12] + HEX[(point >> 8) & 0xF] +
                HEX[(point >> 4) & 0xF] + HEX[point & 0xF];
      } else {
        piece = text.substr(i, length);
      }
    }
    if (out.size() + piece.size() > limit) {
      return out + "...";
    }
    out += piece;
    i += taken;
  }
  return out;
}

// `text` escaped as `echoed_text` does, whole.
[[nodiscard]] inline std::string escaped_text(std::string_view text) {
  return echoed_text(text, std::string::npos);
}

}  // namespace korvo_exchange
