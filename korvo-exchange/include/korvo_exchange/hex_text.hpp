#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace korvo_exchange {

// A number as "0x" and lower-case hexadecimal digits without leading zeros, e.g. "0x50160".
[[nodiscard]] inline std::string hex_text(std::uint64_t value) {
  char digits[16];
  const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), value, 16);
  (void)ec;  // sixteen hex digits always hold a 64-bit value
  return "0x" + std::string(digits, end);
}

}  // namespace korvo_exchange
