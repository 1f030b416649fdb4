/*
 * Pins down the messages that failed checks and fail() produce. Small functions that return an
 * Outcome each hold one check macro, because a failing check leaves its function with the failure
 * as the result; the tests call them with values that pass or fail. Most texts are compared
 * without their last line, so moving a check within the file does not break them.
 */
#include "korvo_check/check.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <limits>
#include <ostream>
#include <string>

namespace korvo_check {
namespace {

// An error type with a description, as the libraries' errors have.
struct DescribedError {
  std::string message() const { return "binding size overflow"; }
};

// An error type that only writes itself to a stream.
struct StreamedError {
  int code = 0;
};
std::ostream& operator<<(std::ostream& out, const StreamedError& error) {
  return out << "error code " << error.code;
}

Outcome truth(bool ready) {
  // The compound condition shows that the message repeats the source text as written, not its
  // value.
  KORVO_CHECK(ready && 1 + 1 == 2);
  return {};
}

Outcome described_truth(bool ready) {
  KORVO_CHECK(ready, "the tile program is ready");
  return {};
}

Outcome described_equality(std::uint64_t sum) {
  // The literal is an int and `sum` an unsigned 64-bit number, so this also compares mixed types.
  KORVO_CHECK_EQ(sum, 4096, "the slices add up to the binding");
  return {};
}

// Two type parameters let the operands differ in width and signedness. The macro sees only the
// parameter names, hence `left == right` in the expected texts.
template <class L, class R>
Outcome equality(L left, R right) {
  KORVO_CHECK_EQ(left, right);
  return {};
}

template <class E>
Outcome result(std::expected<int, E> value) {
  KORVO_CHECK_OK(value);
  return {};
}

// A failure's message without its last line, which names where the check stands.
std::string without_location(const Outcome& outcome) {
  const std::string& message = outcome.error().message;
  // rfind takes the last match, so the lines before it stay. Without a match it gives npos, and
  // substr returns the whole message.
  return message.substr(0, message.rfind("\n  at "));
}

TEST(Checks, PassingChecksLetTheFunctionGoOn) {
  EXPECT_TRUE(truth(true));
  EXPECT_TRUE(equality(std::uint32_t{4096}, std::uint64_t{4096}));
  EXPECT_TRUE(result(std::expected<int, DescribedError>(3)));
}

TEST(Checks, TruthCheckRestatesItsConditionAndWhereItStands) {
  const Outcome outcome = truth(false);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(without_location(outcome), "check failed: ready && 1 + 1 == 2");
  EXPECT_NE(outcome.error().message.find("\n  at check_test.cpp:"), std::string::npos)
      << outcome.error().message;
}

TEST(Checks, DescribedChecksSayWhatHadToHoldThenTheCode) {
  EXPECT_TRUE(described_truth(true));
  EXPECT_TRUE(described_equality(4096));
  EXPECT_EQ(without_location(described_truth(false)),
            "check failed: the tile program is ready\n  checked: ready");
  EXPECT_EQ(without_location(described_equality(4032)),
            "check failed: the slices add up to the binding\n  checked: sum == 4096\n"
            "  left:  4032\n  right: 4096");
}

TEST(Checks, EqualityCheckShowsBothExpressionsAndValues) {
  const Outcome outcome = equality(std::uint64_t{4032}, 4096);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(without_location(outcome), "check failed: left == right\n  left:  4032\n  right: 4096");
}

TEST(Checks, EqualityCheckShowsNarrowIntegersAsNumbersAndComparesAcrossSignedness) {
  // A std::uint8_t normally streams as a character, so 65 would show as `A` unless the check turns
  // it into a number.
  EXPECT_EQ(without_location(equality(std::uint8_t{2}, std::uint8_t{65})),
            "check failed: left == right\n  left:  2\n  right: 65");
  // A plain == would convert -1 to 4294967295 and find the two equal; the check has to compare the
  // mathematical values.
  EXPECT_EQ(without_location(equality(-1, std::numeric_limits<std::uint32_t>::max())),
            "check failed: left == right\n  left:  -1\n  right: 4294967295");
  // Streams print a bool as 1 or 0 by default, so the words have to come from the check.
  EXPECT_EQ(without_location(equality(true, false)),
            "check failed: left == right\n  left:  true\n  right: false");
  EXPECT_EQ(without_location(equality(std::string("u8"), std::string("u32"))),
            "check failed: left == right\n  left:  u8\n  right: u32");
}

TEST(Checks, ResultCheckCarriesTheErrorDescription) {
  EXPECT_EQ(without_location(
                result(std::expected<int, DescribedError>(std::unexpected(DescribedError{})))),
            "check failed: value holds an error: binding size overflow");
  // This error has no message(), so its text must come from operator<<: code 7 gives `error code
  // 7`.
  EXPECT_EQ(without_location(result(
                std::expected<int, StreamedError>(std::unexpected(StreamedError{.code = 7})))),
            "check failed: value holds an error: error code 7");
}

TEST(Checks, FailCarriesTheGivenWords) {
  const Failure failure = fail("the layout has no host call");
  EXPECT_TRUE(failure.message.starts_with("the layout has no host call\n  at check_test.cpp:"))
      << failure.message;
}

}  // namespace
}  // namespace korvo_check
