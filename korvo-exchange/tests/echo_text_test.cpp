#include "korvo_exchange/echo_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvo_exchange {
namespace {

struct EchoCase {
  std::string text;
  // Counts bytes after escaping, without the ellipsis: "abcde\n" needs 5 + 2 = 7, so a limit of 6
  // drops the whole escape.
  std::size_t limit;
  std::string echoed;
};

TEST(EchoedText, EscapesWhatCouldBreakTheLineAndCutsLongText) {
  const EchoCase cases[] = {
      {"tile_adress", ECHO_LIMIT, "tile_adress"},
      {"x\nkorvo-hostx: fake second line", ECHO_LIMIT, "x\\nkorvo-hostx: fake second line"},
      {std::string("a\0b", 3), ECHO_LIMIT, "a\\x00b"},
      {"\t\r\x1b\x7f", ECHO_LIMIT, "\\t\\r\\x1b\\x7f"},
      {"say \"hi\" \\ bye", ECHO_LIMIT, "say \\\"hi\\\" \\\\ bye"},
      {"größe", ECHO_LIMIT, "größe"},
      // C1 controls and the line and paragraph separators are characters that move the
      // cursor or break the line in some terminals; bytes that are not UTF-8 show as bytes.
      {"a\u0085b\u009b2J", ECHO_LIMIT, "a\\u0085b\\u009b2J"},
      {"\u00a0\u2027\u2028\u2029\u202a", ECHO_LIMIT, "\u00a0\u2027\\u2028\\u2029\u202a"},
      {"\xff\xfe", ECHO_LIMIT, "\\xff\\xfe"},
      // Truncated, overlong, surrogate and past U+10FFFF sequences, and stray continuations.
      {"\xc3", ECHO_LIMIT, "\\xc3"},
      {"\xe2\x80", ECHO_LIMIT, "\\xe2\\x80"},
      {"\xc0\xaf", ECHO_LIMIT, "\\xc0\\xaf"},
      {"\xe0\x80\xaf", ECHO_LIMIT, "\\xe0\\x80\\xaf"},
      {"\xed\xa0\x80", ECHO_LIMIT, "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", ECHO_LIMIT, "\\xf4\\x90\\x80\\x80"},
      {"\x80\xbfok", ECHO_LIMIT, "\\x80\\xbfok"},
      {"\xf0\x9f\x98\x80", ECHO_LIMIT, "\xf0\x9f\x98\x80"},
      {"\xc3\xa4\xc3", ECHO_LIMIT, "\u00e4\\xc3"},
      // The cut keeps whole escapes and whole UTF-8 sequences.
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcdef..."},
      {"abcde\n", 6, "abcde..."},
      {"abcdeö", 6, "abcde..."},
      {"abcdö", 6, "abcdö"},
      {"abc\u2028", 6, "abc..."},
      {std::string(200'000'000 / 1000, 'x'), 10, "xxxxxxxxxx..."},
  };
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(echoed_text(c.text, c.limit), c.echoed);
  }
}

TEST(EchoedText, NeverPassesItsLimitPlusTheEllipsis) {
  // Each NUL grows to the four bytes \x00, so a limit applied to the input instead of the output
  // would overshoot here.
  const std::string hostile(10'000, '\0');
  const std::string echoed = echoed_text(hostile);
  EXPECT_LE(echoed.size(), ECHO_LIMIT + 3);
  EXPECT_TRUE(echoed.ends_with("\\x00..."));
}

}  // namespace
}  // namespace korvo_exchange
