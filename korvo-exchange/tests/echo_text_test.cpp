/*
 * Checks that echoed_text escapes control characters, quotes and backslashes, keeps UTF-8 text
 * readable, and marks a cut with an ellipsis.
 */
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
      // The cut keeps whole escapes and whole UTF-8 sequences.
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcdef..."},
      {"abcde\n", 6, "abcde..."},
      {"abcdeö", 6, "abcde..."},
      {"abcdö", 6, "abcdö"},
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
