/*
 * Pins the words the instruction encoders produce, first at compile time, which also keeps the
 * encoders usable in constant expressions, then in two tables run as tests. encode_send checks its
 * operands and returns either a word or an error, so its table holds both outcomes. The other
 * encoders return a bare word, and their table fixes what becomes of operands too large for their
 * field.
 */
#include "korvo_exchange/encoding/instructions.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace korvo_exchange {
namespace {

// The words the exchange programs use, at compile time.
static_assert(encode_send(1, 3, 0x14058) == 0x782A02C3u);
static_assert(setzi_m(8, 0x600) == 0x19800600u);
static_assert(put_special_from_m8(0xA6) == 0x438080A6u);
static_assert(sans(1) == 0x40C00001u);
static_assert(delay(72) == 0x40A00048u);

TEST(EncodeSend, PlacesCountBaseWordAndDirection) {
  struct Case {
    std::uint32_t count_minus_one;
    std::uint32_t direction;
    std::uint32_t base_word;
    // nullopt marks operands that must be refused; the loop below picks its branch by it.
    std::optional<std::uint32_t> word;
  };
  // The count sits at bit 21, the base word at bit 3 and the direction in the low three bits. For
  // the first row, 1 << 21 is 0x200000 and 0x14058 << 3 is 0xA02C0; with direction 3 and the
  // pattern 0x78000000 that makes 0x782A02C3.
  const Case cases[] = {
      {1, 3, 0x14058, 0x782A02C3},  // two words from tile address 0x50160
      {0, 0, 0, 0x78000000},
      {63, 7, 0x3FFFF, 0x7FFFFFFF},
      {63, 0, 0, 0x7FE00000},
      {0, 7, 0, 0x78000007},
      {0, 0, 0x3FFFF, 0x781FFFF8},  // tile byte address 0xFFFFC
      {64, 0, 0, std::nullopt},
      {0, 8, 0, std::nullopt},
      {0, 0, 0x40000, std::nullopt},
      {0xFFFFFFFF, 0, 0, std::nullopt},
      {0, 0xFFFFFFFF, 0, std::nullopt},
      {0, 0, 0xFFFFFFFF, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.count_minus_one << ", " << c.direction << ", 0x" << std::hex << c.base_word);
    const auto word = encode_send(c.count_minus_one, c.direction, c.base_word);
    if (c.word) {
      ASSERT_TRUE(word.has_value()) << word.error().message();
      EXPECT_EQ(*word, *c.word) << std::hex << *word;
    } else {
      ASSERT_FALSE(word.has_value()) << std::hex << *word;
      // All three operands share one error, so a caller cannot tell from it which operand was out
      // of range.
      EXPECT_EQ(word.error(), ExchangeError::schedule("send instruction operand"));
      EXPECT_EQ(word.error().message(),
                "exchange schedule is not encodable: send instruction operand");
    }
  }
}

TEST(UncheckedInstructions, OrTheirOperandsIntoThePattern) {
  struct Case {
    const char* name;
    std::uint32_t word;
    std::uint32_t expected;
  };
  // For setzi_m the register starts at bit 20: 8 << 20 is 0x800000, which with 0x19000000 and
  // 0x600 gives 0x19800600.
  const Case cases[] = {
      {"setzi_m 8, 0x600", setzi_m(8, 0x600), 0x19800600},
      {"setzi_m 8, 0x640", setzi_m(8, 0x640), 0x19800640},
      {"setzi_m 8, 1", setzi_m(8, 1), 0x19800001},
      {"setzi_m 0, 0", setzi_m(0, 0), 0x19000000},
      {"setzi_m 15, 0xFFFFF", setzi_m(15, 0xFFFFF), 0x19FFFFFF},
      {"setzi_m 8, 0x100000", setzi_m(8, 0x100000),
       0x19900000},  // runs into the register, unchecked
      {"put_special_from_m8 160", put_special_from_m8(160), 0x438080A0},
      {"put_special_from_m8 166", put_special_from_m8(166), 0x438080A6},
      {"put_special_from_m8 0", put_special_from_m8(0), 0x43808000},
      {"put_special_from_m8 255", put_special_from_m8(255), 0x438080FF},
      {"sans 1", sans(1), 0x40C00001},
      {"sans 0", sans(0), 0x40C00000},
      {"sans 255", sans(255), 0x40C000FF},
      {"delay 72", delay(72), 0x40A00048},
      {"delay 0", delay(0), 0x40A00000},
      {"delay 0x7FFFF", delay(0x7FFFF), 0x40A7FFFF},
      {"delay 0x80000", delay(0x80000), 0x40A00000},  // wraps to 19 bits
      {"delay 0x80001", delay(0x80001), 0x40A00001},
      {"delay 0xFFFFFFFF", delay(0xFFFFFFFF), 0x40A7FFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.word, c.expected) << std::hex << c.word;
  }
}

}  // namespace
}  // namespace korvo_exchange
