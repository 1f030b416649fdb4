/*
 * Turns one tile instruction word into typed operands and a line of assembly-like text. The word
 * is tested against the instruction patterns in turn, and the resulting variant is then visited to
 * render the text, so the text depends on the decoded operands and not on a second reading of the
 * bits. There is no error result: a word that nothing recognises still gives a `.word` line.
 */
#include "korvo_exchange/decoding/instruction.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/instruction_set.hpp"
#include "korvo_exchange/hex_text.hpp"

namespace korvo_exchange {
namespace {

// Fields of at most 8 bits, read into the byte-wide operands.
std::uint8_t read_byte(InstructionField field, std::uint32_t word) {
  // A value above 255 would come out as 0 with no sign of the loss, so a wider field must be read
  // directly, as the setzi immediate is.
  return checked_narrow<std::uint8_t>(field.read(word)).value_or(0);
}

// Merges the lambdas below into one visitor. `std::visit` needs an overload for each alternative,
// so a new kind of instruction without its own lambda does not compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

struct InstructionText {
  // A view, so it must point to static text such as the literals below; a view into `text` would
  // dangle once that string is moved away.
  std::string_view mnemonic;
  std::string text;
};

InstructionText instruction_text(const TileInstruction& instruction) {
  return std::visit(
      Overloaded{
          [](const SetziInstruction& setzi) {
            return InstructionText{
                "setzi", "setzi m" + std::to_string(setzi.reg) + ", " + hex_text(setzi.immediate)};
          },
          [](const PutSpecialInstruction& put) {
            return InstructionText{"put", "put " + hex_text(put.special_register) + ", m8"};
          },
          [](const SansInstruction& sans_word) {
            return InstructionText{"sans", "sans " + std::to_string(sans_word.selector)};
          },
          [](const DelayInstruction& wait) {
            return InstructionText{"delay", "delay " + std::to_string(wait.cycles)};
          },
          [](const SendInstruction& send) {
            // The field holds the count less one, so 0 means one word. The base is in words and is
            // widened before the multiplication: base word 0x14000 prints as 0x50000.
            const std::uint32_t count = send.count_minus_one + 1;
            return InstructionText{"send", "send " + std::to_string(count) +
                                               (count == 1 ? " word" : " words") + " from " +
                                               hex_text(std::uint64_t{send.base_word} * 4) +
                                               " (dir " + std::to_string(send.direction) + ")"};
          },
          [](const FixedInstruction& fixed) {
            return fixed.word == EXCHANGE_PROGRAM_END
                       ? InstructionText{"end", "end"}
                       : InstructionText{"fixed", "fixed " + hex_text(fixed.word)};
          },
          [](const RawWord& raw) {
            return InstructionText{".word", ".word " + hex_text(raw.word)};
          },
      },
      instruction);
}

}  // namespace

TileInstruction decode_instruction(std::uint32_t word) {
  if (SETZI_M.matches(word)) {
    return SetziInstruction{.reg = read_byte(SETZI_M_REGISTER, word),
                            .immediate = SETZI_M_IMMEDIATE.read(word)};
  }
  if (PUT_SPECIAL_FROM_M8.matches(word)) {
    return PutSpecialInstruction{.special_register = read_byte(PUT_SPECIAL_REGISTER, word)};
  }
  if (SANS.matches(word)) {
    return SansInstruction{.selector = read_byte(SANS_SELECTOR, word)};
  }
  if (DELAY.matches(word)) {
    return DelayInstruction{.cycles = DELAY_CYCLES.read(word)};
  }
  if (SEND.matches(word)) {
    return SendInstruction{.count_minus_one = SEND_COUNT_MINUS_ONE.read(word),
                           .direction = SEND_DIRECTION.read(word),
                           .base_word = SEND_BASE_WORD.read(word)};
  }
  // Fixed words are compared whole and only after the patterns, so a word that also matches a
  // pattern is decoded as that instruction.
  if (std::ranges::find(EXCHANGE_PROGRAM_FIXED_WORDS, word) !=
      std::end(EXCHANGE_PROGRAM_FIXED_WORDS)) {
    return FixedInstruction{word};
  }
  return RawWord{word};
}

DisassembledInstruction disassemble_instruction(std::uint32_t word) {
  const TileInstruction operands = decode_instruction(word);
  InstructionText described = instruction_text(operands);
  return {word, described.mnemonic, operands, std::move(described.text)};
}

}  // namespace korvo_exchange
