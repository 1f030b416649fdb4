#include "korvo_exchange/decoding/instruction.hpp"

#include <algorithm>
#include <string>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/hex_text.hpp"
#include "korvo_exchange/programs/tile_program.hpp"

namespace korvo_exchange {
namespace {

// Each family: the bits its pattern fixes, and their value.
constexpr std::uint32_t SETZI_MASK = 0xFF000000;
constexpr std::uint32_t SETZI_PATTERN = 0x19000000;
constexpr std::uint32_t PUT_SPECIAL_MASK = 0xFFFFFF00;
constexpr std::uint32_t PUT_SPECIAL_PATTERN = 0x43808000;
constexpr std::uint32_t SANS_MASK = 0xFFFFFF00;
constexpr std::uint32_t SANS_PATTERN = 0x40C00000;
constexpr std::uint32_t DELAY_MASK = 0xFFF80000;
constexpr std::uint32_t DELAY_PATTERN = 0x40A00000;
constexpr std::uint32_t SEND_MASK = 0xF8000000;
constexpr std::uint32_t SEND_PATTERN = 0x78000000;

// Fields below 8 bits wide, read out of a word whose other bits are known.
std::uint8_t low_byte(std::uint32_t bits) {
  return checked_narrow<std::uint8_t>(bits & 0xFFu).value_or(0);
}

}  // namespace

DisassembledInstruction disassemble_instruction(std::uint32_t word) {
  if ((word & SETZI_MASK) == SETZI_PATTERN) {
    const SetziInstruction setzi{.reg = low_byte((word >> 20) & 0xFu),
                                 .immediate = word & 0xFFFFFu};
    return {word, "setzi", setzi,
            "setzi m" + std::to_string(setzi.reg) + ", " + hex_text(setzi.immediate)};
  }
  if ((word & PUT_SPECIAL_MASK) == PUT_SPECIAL_PATTERN) {
    const PutSpecialInstruction put{.special_register = low_byte(word)};
    return {word, "put", put, "put " + hex_text(put.special_register) + ", m8"};
  }
  if ((word & SANS_MASK) == SANS_PATTERN) {
    const SansInstruction sans_word{.selector = low_byte(word)};
    return {word, "sans", sans_word, "sans " + std::to_string(sans_word.selector)};
  }
  if ((word & DELAY_MASK) == DELAY_PATTERN) {
    const DelayInstruction wait{.cycles = word & 0x7FFFFu};
    return {word, "delay", wait, "delay " + std::to_string(wait.cycles)};
  }
  if ((word & SEND_MASK) == SEND_PATTERN) {
    const SendInstruction send{.count_minus_one = (word >> 21) & 0x3Fu,
                               .direction = word & 0x7u,
                               .base_word = (word >> 3) & 0x3FFFFu};
    const std::uint32_t count = send.count_minus_one + 1;
    return {word, "send", send,
            "send " + std::to_string(count) + (count == 1 ? " word" : " words") + " from " +
                hex_text(std::uint64_t{send.base_word} * 4) + " (dir " +
                std::to_string(send.direction) + ")"};
  }
  if (word == EXCHANGE_PROGRAM_END) {
    return {word, "end", FixedInstruction{word}, "end"};
  }
  if (std::ranges::find(EXCHANGE_PROGRAM_FIXED_WORDS, word) !=
      std::end(EXCHANGE_PROGRAM_FIXED_WORDS)) {
    return {word, "fixed", FixedInstruction{word}, "fixed " + hex_text(word)};
  }
  return {word, ".word", RawWord{word}, ".word " + hex_text(word)};
}

}  // namespace korvo_exchange
