#include "numbers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace korvo_hostx {
namespace {

struct NumberCase {
  const char* text;
  std::optional<std::uint64_t> value;
};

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

TEST(ParseNumberFor, NamesTheFieldWhenTheNumberDoesNotFit) {
  EXPECT_EQ(parse_number_for<std::uint16_t>("--tile", "65535"), 65535);
  const auto too_big = parse_number_for<std::uint16_t>("--tile", "0x10000");
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error().kind, Failure::Kind::BadInput);
  EXPECT_EQ(too_big.error().message, "--tile: 65536 is out of range 0..65535");
}

}  // namespace
}  // namespace korvo_hostx
