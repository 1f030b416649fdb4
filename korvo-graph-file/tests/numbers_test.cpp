/*
 * Checks how text becomes a number: parse_number against a table of accepted and refused texts,
 * and number_from_text against the exact value or message for a field's type.
 */
#include "korvo_graph_file/numbers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace korvo_graph_file {
namespace {

struct NumberCase {
  const char* text;
  std::optional<std::uint64_t> value;
};

// Each base has its largest 64-bit value and the one just past it. A sign, a space or a stray
// letter refuses the whole text, since the digits must reach its end.
const NumberCase kNumbers[] = {
    {"0", 0},
    {"4096", 4096},
    {"0x50160", 0x50160},
    {"0X1f", 0x1F},
    {"007", 7},  // leading zeros are decimal, not octal
    {"18446744073709551615", UINT64_MAX},
    {"0xffffffffffffffff", UINT64_MAX},
    {"18446744073709551616", std::nullopt},
    {"0x10000000000000000", std::nullopt},
    {"", std::nullopt},
    {"0x", std::nullopt},
    {"-1", std::nullopt},
    {"+1", std::nullopt},
    {"0x-1", std::nullopt},
    {" 1", std::nullopt},
    {"1 ", std::nullopt},
    {"12a", std::nullopt},
    {"0x12g", std::nullopt},
};

TEST(ParseNumber, ReadsDecimalAndHexOnly) {
  for (const NumberCase& c : kNumbers) {
    EXPECT_EQ(parse_number(c.text), c.value) << '"' << c.text << '"';
  }
}

TEST(NumberFromText, SaysWhyWithTheTextEscaped) {
  EXPECT_EQ(number_from_text<std::uint32_t>("0xFFFFFFFF"), 0xFFFFFFFFu);
  // This text still fits 64 bits, so the message gives the parsed value in decimal.
  EXPECT_EQ(number_from_text<std::uint32_t>("0x100000000").error(),
            "4294967296 is out of range 0..4294967295");
  EXPECT_EQ(number_from_text<std::uint32_t>("512\n").error(),
            "\"512\\n\" is not a number (decimal or 0x-hex)");
  // Past 64 bits a number is out of range as past any narrower field, not "not a number".
  EXPECT_EQ(number_from_text<std::uint64_t>("18446744073709551616").error(),
            "18446744073709551616 is out of range 0..18446744073709551615");
  // No 64-bit value exists to print here, so the text itself is echoed.
  EXPECT_EQ(number_from_text<std::uint16_t>("0x10000000000000000").error(),
            "0x10000000000000000 is out of range 0..65535");
  // One g among the digits makes it no number, however long it is.
  EXPECT_EQ(number_from_text<std::uint64_t>("0x1000000000000000g").error(),
            "\"0x1000000000000000g\" is not a number (decimal or 0x-hex)");
  EXPECT_EQ(number_from_text<std::uint64_t>("0x").error(),
            "\"0x\" is not a number (decimal or 0x-hex)");
}

}  // namespace
}  // namespace korvo_graph_file
