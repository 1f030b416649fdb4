/*
 * Checks the instruction disassembler against the encoders in both directions. A table fixes the
 * mnemonic, operands and text of chosen words from each family and of near misses that must come
 * out raw. One random sweep then encodes operands and reads them back, and another decodes words
 * and encodes the result again through encode_again(). Both sweeps use fixed seeds, so a failure
 * can be repeated.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <variant>

#include "korvo_exchange/decoding/instruction.hpp"
#include "korvo_exchange/encoding/instructions.hpp"

namespace korvo_exchange {
namespace {

// The encoder a disassembled word names, fed with its operands; nothing for a raw word.
std::optional<std::uint32_t> encode_again(const TileInstruction& instruction) {
  // std::visit needs an overload for each alternative of TileInstruction, all with one return
  // type, so a new alternative has to be added here too.
  struct Encode {
    std::optional<std::uint32_t> operator()(const SetziInstruction& i) const {
      return setzi_m(i.reg, i.immediate);
    }
    std::optional<std::uint32_t> operator()(const PutSpecialInstruction& i) const {
      return put_special_from_m8(i.special_register);
    }
    std::optional<std::uint32_t> operator()(const SendInstruction& i) const {
      // encode_send can refuse its operands, unlike the other encoders here. A refusal becomes
      // nullopt, which equals no word and so fails the round-trip comparison.
      const auto word = encode_send(i.count_minus_one, i.direction, i.base_word);
      return word ? std::optional(*word) : std::nullopt;
    }
    std::optional<std::uint32_t> operator()(const SansInstruction& i) const {
      return sans(i.selector);
    }
    std::optional<std::uint32_t> operator()(const DelayInstruction& i) const {
      return delay(i.cycles);
    }
    std::optional<std::uint32_t> operator()(const FixedInstruction& i) const { return i.word; }
    std::optional<std::uint32_t> operator()(const RawWord&) const { return std::nullopt; }
  };
  return std::visit(Encode{}, instruction);
}

struct Listing {
  std::uint32_t word;
  const char* mnemonic;
  TileInstruction operands;
  const char* text;
};

// As an example of the fields, 0x782A02C3 is 0x78000000 plus count_minus_one 1 at bit 21, base
// word 0x14058 at bit 3 and direction 3 in the low bits. The base counts 4-byte words, while the
// text shows the byte address 0x14058 * 4 = 0x50160. Some raw rows lie one bit past a field:
// 0x40A80000 sets bit 19, just above the 19-bit delay count.
const Listing kListings[] = {
    {0x19800600, "setzi", SetziInstruction{8, 0x600}, "setzi m8, 0x600"},
    {0x19F00000, "setzi", SetziInstruction{15, 0}, "setzi m15, 0x0"},
    {0x190FFFFF, "setzi", SetziInstruction{0, 0xFFFFF}, "setzi m0, 0xfffff"},
    {0x438080A0, "put", PutSpecialInstruction{0xA0}, "put 0xa0, m8"},
    {0x438080A6, "put", PutSpecialInstruction{0xA6}, "put 0xa6, m8"},
    {0x782A02C3, "send", SendInstruction{1, 3, 0x14058}, "send 2 words from 0x50160 (dir 3)"},
    {0x780A0003, "send", SendInstruction{0, 3, 0x14000}, "send 1 word from 0x50000 (dir 3)"},
    {0x78000000, "send", SendInstruction{0, 0, 0}, "send 1 word from 0x0 (dir 0)"},
    {0x7FFFFFFF, "send", SendInstruction{63, 7, 0x3FFFF}, "send 64 words from 0xffffc (dir 7)"},
    {0x40C00001, "sans", SansInstruction{1}, "sans 1"},
    {0x40A00048, "delay", DelayInstruction{72}, "delay 72"},
    {0x40A7FFFF, "delay", DelayInstruction{0x7FFFF}, "delay 524287"},
    {0x4180000F, "fixed", FixedInstruction{0x4180000F}, "fixed 0x4180000f"},
    {0x41800000, "fixed", FixedInstruction{0x41800000}, "fixed 0x41800000"},
    {0x41800001, "fixed", FixedInstruction{0x41800001}, "fixed 0x41800001"},
    {0x41800003, "fixed", FixedInstruction{0x41800003}, "fixed 0x41800003"},
    {0x41800007, "fixed", FixedInstruction{0x41800007}, "fixed 0x41800007"},
    {0x43A00000, "end", FixedInstruction{0x43A00000}, "end"},
    // Next to each family, words that belong to none.
    {0x41800002, ".word", RawWord{0x41800002}, ".word 0x41800002"},
    {0x43A00001, ".word", RawWord{0x43A00001}, ".word 0x43a00001"},
    {0x438090A0, ".word", RawWord{0x438090A0}, ".word 0x438090a0"},
    {0x40A80000, ".word", RawWord{0x40A80000}, ".word 0x40a80000"},
    {0x40C00100, ".word", RawWord{0x40C00100}, ".word 0x40c00100"},
    {0xF8000000, ".word", RawWord{0xF8000000}, ".word 0xf8000000"},
    {0x18800600, ".word", RawWord{0x18800600}, ".word 0x18800600"},
    {0x00000000, ".word", RawWord{0}, ".word 0x0"},
};

TEST(DisassembleInstruction, ListsEachFamilyAndRawWords) {
  for (const Listing& listing : kListings) {
    SCOPED_TRACE(listing.text);
    const DisassembledInstruction instruction = disassemble_instruction(listing.word);
    EXPECT_EQ(instruction.word, listing.word);
    EXPECT_EQ(instruction.mnemonic, listing.mnemonic);
    EXPECT_EQ(instruction.operands, listing.operands);
    EXPECT_EQ(instruction.text, listing.text);
  }
}

// disassemble(encode(x)) == x for operands inside every field, over a seeded sweep.
TEST(DisassembleInstruction, ReadsBackSweptOperands) {
  std::mt19937 random(1812);
  std::uniform_int_distribution<std::uint32_t> any;
  for (int i = 0; i < 30000; ++i) {
    // One draw feeds all the operands, cut to the width of their fields: 4 and 20 bits for setzi,
    // 19 for delay, and 6, 3 and 18 for send. A wider mask would yield operands that cannot read
    // back equal.
    const std::uint32_t bits = any(random);
    const auto byte = static_cast<std::uint8_t>(bits >> 24);
    const SetziInstruction setzi{.reg = static_cast<std::uint8_t>(bits >> 28),
                                 .immediate = bits & 0xFFFFF};
    EXPECT_EQ(disassemble_instruction(setzi_m(setzi.reg, setzi.immediate)).operands,
              TileInstruction(setzi));
    EXPECT_EQ(disassemble_instruction(put_special_from_m8(byte)).operands,
              TileInstruction(PutSpecialInstruction{byte}));
    EXPECT_EQ(disassemble_instruction(sans(byte)).operands, TileInstruction(SansInstruction{byte}));
    EXPECT_EQ(disassemble_instruction(delay(bits & 0x7FFFF)).operands,
              TileInstruction(DelayInstruction{bits & 0x7FFFF}));
    const SendInstruction send{
        .count_minus_one = bits >> 26, .direction = (bits >> 18) & 7, .base_word = bits & 0x3FFFF};
    const auto word = encode_send(send.count_minus_one, send.direction, send.base_word);
    // These operands are all in range, so a refusal is a failure in itself, and the dereference
    // below needs a value.
    ASSERT_TRUE(word.has_value());
    EXPECT_EQ(disassemble_instruction(*word).operands, TileInstruction(send));
  }
}

// encode(disassemble(w)) == w for every word that is not raw: every word of each family, and
// random words around them.
TEST(DisassembleInstruction, DecodedWordsEncodeBackToThemselves) {
  std::mt19937 random(2026);
  std::uniform_int_distribution<std::uint32_t> any;
  const std::uint32_t patterns[] = {0x19000000, 0x43808000, 0x40C00000, 0x40A00000,
                                    0x78000000, 0x41800000, 0x43A00000};
  int raw = 0;
  for (int i = 0; i < 300000; ++i) {
    // A family pattern with random low bits, or with one more random bit flipped above them.
    const std::uint32_t pattern = patterns[i % 7];
    // The shift is 0, 5, 10, 15 or 20, which leaves 27 down to 7 random bits. Narrow masks keep
    // the longer patterns intact: with 7 bits, 0x43808000 still decodes as a put. As 7, 5 and 2
    // share no factor, each mix of pattern, width and flip comes up once in 70 steps.
    std::uint32_t word = pattern | (any(random) & (0x07FFFFFFu >> (i % 5 * 5)));
    if (i % 2 == 0) {
      // The flip can land on any of the 32 bits, including the random low ones.
      word ^= std::uint32_t{1} << (any(random) % 32);
    }
    const DisassembledInstruction instruction = disassemble_instruction(word);
    if (std::holds_alternative<RawWord>(instruction.operands)) {
      ++raw;
      continue;
    }
    ASSERT_EQ(encode_again(instruction.operands), word) << instruction.text;
  }
  // Raw words skip the round trip, so this count shows that the sweep also reached words outside
  // the families.
  EXPECT_GT(raw, 1000);
}

}  // namespace
}  // namespace korvo_exchange
