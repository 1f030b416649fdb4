#include "korvo_exchange/encoding/instruction_set.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "korvo_exchange/decoding/instruction.hpp"

namespace korvo_exchange {
namespace {

// A family's pattern lies inside its mask, and its mask and operand fields cover the word
// exactly once: a field one bit too narrow or overlapping the pattern leaves a gap or a double.
constexpr bool covers_word_once(InstructionFamily family,
                                std::initializer_list<InstructionField> fields) {
  if ((family.pattern & ~family.mask) != 0) {
    return false;
  }
  std::uint32_t covered = family.mask;
  for (const InstructionField field : fields) {
    if ((covered & field.word_mask()) != 0) {
      return false;
    }
    covered |= field.word_mask();
  }
  return covered == 0xFFFFFFFF;
}

static_assert(covers_word_once(SETZI_M, {SETZI_M_REGISTER, SETZI_M_IMMEDIATE}));
static_assert(covers_word_once(PUT_SPECIAL_FROM_M8, {PUT_SPECIAL_REGISTER}));
static_assert(covers_word_once(SANS, {SANS_SELECTOR}));
static_assert(covers_word_once(DELAY, {DELAY_CYCLES}));
static_assert(covers_word_once(SEND, {SEND_COUNT_MINUS_ONE, SEND_BASE_WORD, SEND_DIRECTION}));

constexpr InstructionFamily FAMILIES[] = {SETZI_M, PUT_SPECIAL_FROM_M8, SANS, DELAY, SEND};

TEST(InstructionSet, NoWordBelongsToTwoFamiliesOrIsBothAFamilyAndALiteral) {
  for (const InstructionFamily& a : FAMILIES) {
    for (const InstructionFamily& b : FAMILIES) {
      if (&a != &b) {
        // Two families overlap when some word satisfies both patterns.
        const std::uint32_t common = a.mask & b.mask;
        EXPECT_NE(a.pattern & common, b.pattern & common)
            << std::hex << a.pattern << " " << b.pattern;
      }
    }
    for (const std::uint32_t word : EXCHANGE_PROGRAM_FIXED_WORDS) {
      EXPECT_FALSE(a.matches(word)) << std::hex << word;
    }
  }
}

TEST(InstructionSet, EveryLiteralWordDecodesAsItself) {
  for (const std::uint32_t word : EXCHANGE_PROGRAM_FIXED_WORDS) {
    EXPECT_EQ(decode_instruction(word), TileInstruction(FixedInstruction{word}))
        << std::hex << word;
  }
  EXPECT_EQ(EXCHANGE_PROGRAM_FIXED_WORDS[std::size(EXCHANGE_PROGRAM_FIXED_WORDS) - 1],
            EXCHANGE_PROGRAM_END);
}

// The literal words and program constants keep the values the device expects.
static_assert(COORDINATOR_START_WORD == 0x4180000F && SENDS_DONE_WORD == 0x41800000 &&
              SOURCE_START_WORD == 0x41800001 && COMMAND_WAIT_WORD == 0x41800003 &&
              XREQ_DONE_WORD == 0x41800007 && EXCHANGE_PROGRAM_END == 0x43A00000);
static_assert(EXCHANGE_M_REGISTER == 8 && HOST_MUX_SPECIAL_REGISTER == 0xA0 &&
              REQUEST_WORDS_SPECIAL_REGISTER == 0xA6 && HOST_MUX_BASE == 0x600 &&
              HOST_MUX_CLOSE == 0x640 && EXCHANGE_SEND_DIRECTION == 3 &&
              EXCHANGE_SANS_SELECTOR == 1);

}  // namespace
}  // namespace korvo_exchange
