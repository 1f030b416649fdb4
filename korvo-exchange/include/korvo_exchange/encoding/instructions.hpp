#pragma once

#include <cstdint>
#include <expected>

#include "korvo_exchange/encoding/instruction_set.hpp"
#include "korvo_exchange/error.hpp"
#include "korvo_exchange/refusal.hpp"

namespace korvo_exchange {

// Tile instruction encoders. Only `encode_send` checks its operands; the others OR their
// operands into the pattern unchanged, so `setzi_m` needs a register of at most 15 and an
// immediate below 0x100000.

// Loads `immediate` into m register `reg`.
[[nodiscard]] constexpr std::uint32_t setzi_m(std::uint8_t reg, std::uint32_t immediate) {
  return SETZI_M.pattern | (std::uint32_t{reg} << SETZI_M_REGISTER.shift) | immediate;
}

// Copies m8 into special register `reg`.
[[nodiscard]] constexpr std::uint32_t put_special_from_m8(std::uint8_t reg) {
  return PUT_SPECIAL_FROM_M8.pattern | (std::uint32_t{reg} << PUT_SPECIAL_REGISTER.shift);
}

[[nodiscard]] constexpr std::uint32_t sans(std::uint8_t selector) {
  return SANS.pattern | (std::uint32_t{selector} << SANS_SELECTOR.shift);
}

// Waits `cycles` cycles; only the low 19 bits are kept.
[[nodiscard]] constexpr std::uint32_t delay(std::uint32_t cycles) {
  return DELAY.pattern | DELAY_CYCLES.place(cycles);
}

// The largest operands a send can carry.
inline constexpr std::uint32_t MAX_SEND_COUNT_MINUS_ONE = SEND_COUNT_MINUS_ONE.width_mask;
inline constexpr std::uint32_t MAX_SEND_DIRECTION = SEND_DIRECTION.width_mask;
inline constexpr std::uint32_t MAX_SEND_BASE_WORD = SEND_BASE_WORD.width_mask;

// The checks of the exchange library in the form that says why they refuse; each operation of
// the same name outside this namespace returns the error of its refusal.
namespace reasoned {

[[nodiscard]] constexpr std::expected<std::uint32_t, Refusal> encode_send(
    std::uint32_t count_minus_one, std::uint32_t direction, std::uint32_t base_word) {
  if (count_minus_one > MAX_SEND_COUNT_MINUS_ONE) {
    return std::unexpected(Refusal(RefusalRule::SendCountBeyondField, count_minus_one));
  }
  if (direction > MAX_SEND_DIRECTION) {
    return std::unexpected(Refusal(RefusalRule::SendDirectionBeyondField, direction));
  }
  if (base_word > MAX_SEND_BASE_WORD) {
    return std::unexpected(Refusal(RefusalRule::SendBaseWordBeyondField, base_word));
  }
  return SEND.pattern | SEND_COUNT_MINUS_ONE.place(count_minus_one) |
         SEND_BASE_WORD.place(base_word) | SEND_DIRECTION.place(direction);
}

}  // namespace reasoned

// Sends `count_minus_one` + 1 words from tile word address `base_word` (byte address / 4).
[[nodiscard]] constexpr std::expected<std::uint32_t, ExchangeError> encode_send(
    std::uint32_t count_minus_one, std::uint32_t direction, std::uint32_t base_word) {
  return without_reason(reasoned::encode_send(count_minus_one, direction, base_word));
}

}  // namespace korvo_exchange
