/*
 * Checks parse_number_for at the upper edge of a 16-bit type.
 */
#include "numbers.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace korvo_hostx {
namespace {

TEST(ParseNumberFor, NamesTheFieldWhenTheNumberDoesNotFit) {
  EXPECT_EQ(parse_number_for<std::uint16_t>("--tile", "65535"), 65535);
  // One above the maximum; the message gives the value in decimal although the input is
  // hexadecimal.
  const auto too_big = parse_number_for<std::uint16_t>("--tile", "0x10000");
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error().kind, Failure::Kind::BadInput);
  EXPECT_EQ(too_big.error().message, "--tile: 65536 is out of range 0..65535");
}

}  // namespace
}  // namespace korvo_hostx
