#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "korvo_exchange/error.hpp"
#include "korvo_exchange/hex_text.hpp"
#include "korvo_exchange/programs/tile_program.hpp"

// Expectations shared by the tests of the exchange programs: words are compared as hex lists,
// so a mismatch reads like a datasheet row.
namespace korvo_exchange::test_support {

using Words = std::vector<std::uint32_t>;

// A failure as a caller sees it: the error's kind and its exact message.
struct Failure {
  ExchangeError::Kind kind;
  std::string_view message;
};

inline constexpr Failure HOST_PACKET{ExchangeError::Kind::HostPacket,
                                     "host exchange address or length is not encodable"};
inline constexpr Failure SEND_OPERAND{
    ExchangeError::Kind::Schedule, "exchange schedule is not encodable: send instruction operand"};

inline std::string hex(const Words& words) {
  std::string text;
  for (const std::uint32_t word : words) {
    text += (text.empty() ? "" : ", ") + hex_text(word);
  }
  return text;
}

inline void expect_words(const Words& actual, const Words& expected) {
  EXPECT_EQ(hex(actual), hex(expected));
}

inline void expect_program(const std::expected<TileToHostProgram, ExchangeError>& result,
                           const Words& instructions, const Words& packet_words) {
  ASSERT_TRUE(result.has_value()) << result.error().message();
  expect_words(result->instructions, instructions);
  expect_words(result->packet_words, packet_words);
}

template <class T>
void expect_failure(const std::expected<T, ExchangeError>& result, const Failure& failure) {
  ASSERT_FALSE(result.has_value()) << "succeeded where it should fail";
  EXPECT_EQ(result.error().kind(), failure.kind);
  EXPECT_EQ(result.error().message(), failure.message);
}

}  // namespace korvo_exchange::test_support
