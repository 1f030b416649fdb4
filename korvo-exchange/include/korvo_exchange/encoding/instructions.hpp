#pragma once

#include <cstdint>
#include <expected>

#include "korvo_exchange/error.hpp"

namespace korvo_exchange {

// Tile instruction encoders. Only `encode_send` checks its operands; the others OR their
// operands into the pattern unchanged, so `setzi_m` needs a register of at most 15 and an
// immediate below 0x100000.

// Loads `immediate` into m register `reg`.
[[nodiscard]] constexpr std::uint32_t setzi_m(std::uint8_t reg, std::uint32_t immediate) {
  return 0x19000000u | (std::uint32_t{reg} << 20) | immediate;
}

// Copies m8 into special register `reg`.
[[nodiscard]] constexpr std::uint32_t put_special_from_m8(std::uint8_t reg) {
  return 0x43808000u | std::uint32_t{reg};
}

[[nodiscard]] constexpr std::uint32_t sans(std::uint8_t selector) {
  return 0x40C00000u | std::uint32_t{selector};
}

// Waits `cycles` cycles; only the low 19 bits are kept.
[[nodiscard]] constexpr std::uint32_t delay(std::uint32_t cycles) {
  return 0x40A00000u | (cycles & 0x7FFFFu);
}

// The largest operands a send can carry.
inline constexpr std::uint32_t MAX_SEND_COUNT_MINUS_ONE = 63;
inline constexpr std::uint32_t MAX_SEND_DIRECTION = 7;
inline constexpr std::uint32_t MAX_SEND_BASE_WORD = 0x3FFFF;

// Sends `count_minus_one` + 1 words from tile word address `base_word` (byte address / 4).
[[nodiscard]] constexpr std::expected<std::uint32_t, ExchangeError> encode_send(
    std::uint32_t count_minus_one, std::uint32_t direction, std::uint32_t base_word) {
  if (count_minus_one > MAX_SEND_COUNT_MINUS_ONE || direction > MAX_SEND_DIRECTION ||
      base_word > MAX_SEND_BASE_WORD) {
    return std::unexpected(ExchangeError::schedule(SEND_INSTRUCTION_OPERAND));
  }
  return 0x78000000u | ((count_minus_one << 21) & 0x07E00000u) | ((base_word << 3) & 0x001FFFF8u) |
         direction;
}

}  // namespace korvo_exchange
