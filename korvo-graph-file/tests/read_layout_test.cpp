/*
 * Checks that layout JSON reads back into the layout it describes, and that text the reader
 * refuses yields an error naming the value and the rule. One test compares a stored layout with
 * one built afresh from the example graph. The others pass small JSON texts to `read_layout_text`,
 * spliced together from shared fragments so that a case differs from a good layout in few places.
 * Refusals are compared by JSON path and exact message, except for the size limit, where the
 * message alone is compared.
 */
#include "korvo_graph_file/read_layout.hpp"

#include <gtest/gtest.h>

#include <string>

#include "korvo_runtime/layout/build_host_layout.hpp"

namespace korvo_graph_file {
namespace {

// The inspector's `layout --json` of the example graph reads back as the layout it was made of.
TEST(ReadLayoutFile, ReadsWhatTheInspectorWritesBackIntoTheSameLayout) {
  const auto graph = read_graph_file(KORVO_GRAPH_EXAMPLE);
  ASSERT_TRUE(graph);
  const auto built = korvo_runtime::build_host_layout(*graph);
  ASSERT_TRUE(built);
  // The two sides reach this point independently: one is built in memory from the graph, the other
  // is parsed from stored text. A change to the builder's result therefore fails here until the
  // stored layout matches it again.
  const auto read = read_layout_file(KORVO_LAYOUT_GOLDEN);
  ASSERT_TRUE(read) << graph_file_error_text(read.error());
  EXPECT_EQ(*read, *built);
}

// A bare member without enclosing braces, so that it can be spliced into an object. Its attach
// order names page 1 although only page 0 is listed, and texts holding it must still read: the
// reader is not expected to check one list against the other.
constexpr std::string_view PROTOCOL =
    R"("protocol": {"startup_mark": 23, "command_page": 1, "command_offset": 0,
         "pages": [{"index": 0, "size": 4096}], "attach_order": [1, 0],
         "calls": [{"name": "graph", "command": 0, "phases": 1, "inputs": [], "outputs": []}]})";

// `transfer` goes into the inputs array as it stands, so it may be any text, including a broken
// object. The rest of the layout is well formed, which leaves the transfer as the only cause of a
// refusal.
std::string layout_with(std::string_view transfer) {
  return R"({"inputs": [)" + std::string(transfer) + R"(], "outputs": [], )" +
         std::string(PROTOCOL) + "}";
}

TEST(ReadLayoutText, RefusesWhatTheFormatDoesNotAllowAndNamesTheValue) {
  // `text` is a std::string because one case holds a NUL byte, which a plain C string would end
  // at. An empty `path` means the error belongs to the text as a whole or to its outermost value.
  struct Case {
    const char* name;
    std::string text;
    const char* path;
    const char* message;
  };
  const std::string ok_transfer =
      R"({"direction": "ToTile", "physical_tile": 3, "tile_address": 327680, "host_offset": 64, "bytes": 64})";
  // Some texts break several rules, and the expected error fixes which one is reported. The object
  // holding only a direction lacks four fields, but `physical_tile` is named. The 20,000 brackets
  // end in an `x` that is not JSON, yet the answer is "must be an object", so the parse has to
  // stop before reaching it. Numbers sit just past an edge: 65536 is one more than 16 bits hold,
  // and 18446744073709551616 is 2^64, while the message gives the field's own 32-bit range.
  const Case cases[] = {
      {"not JSON", "{", "",
       "not valid JSON: parse error at line 1, column 2: syntax error while parsing object key - "
       "unexpected end of input; expected string literal"},
      {"not JSON on a later line, with bytes that are not UTF-8",
       "{\"inputs\": [],\n \"outputs\": \xff}", "",
       "not valid JSON: parse error at line 2, column 13: syntax error while parsing value - "
       "invalid literal; last read: '\\\"outputs\\\": \\xff'"},
      {"a NUL byte", std::string("{\0}", 3), "", "not valid JSON: a NUL byte at byte offset 1"},
      {"a repeated field", R"({"inputs": [], "inputs": []})", "",
       "field \"inputs\" is given twice"},
      {"a missing field", R"({"inputs": [], "outputs": []})", "", "missing field \"protocol\""},
      {"an unknown field",
       layout_with(R"({"direction": "ToTile", "tile": 3, "physical_tile": 3, "tile_address": 0,
                       "host_offset": 0, "bytes": 4})"),
       "inputs[0]", "unknown field \"tile\""},
      {"an unknown direction",
       layout_with(R"({"direction": "Sideways", "physical_tile": 3, "tile_address": 0,
                       "host_offset": 0, "bytes": 4})"),
       "inputs[0].direction", "\"Sideways\" is not a direction (CommandRead, ToTile or ToHost)"},
      {"a tile past 16 bits",
       layout_with(R"({"direction": "ToTile", "physical_tile": 65536, "tile_address": 0,
                       "host_offset": 0, "bytes": 4})"),
       "inputs[0].physical_tile", "65536 is out of range 0..65535"},
      {"a negative number",
       layout_with(R"({"direction": "ToTile", "physical_tile": 3, "tile_address": 0,
                       "host_offset": -64, "bytes": 4})"),
       "inputs[0].host_offset", "must not be negative"},
      {"a number of the wrong type",
       layout_with(R"({"direction": "ToTile", "physical_tile": 3, "tile_address": "0x50000",
                       "host_offset": 0, "bytes": 4})"),
       "inputs[0].tile_address", "must be an unsigned integer"},
      {"a number past 64 bits",
       layout_with(R"({"direction": "ToTile", "physical_tile": 3, "tile_address": 0,
                       "host_offset": 0, "bytes": 18446744073709551616})"),
       "inputs[0].bytes", "18446744073709551616 is out of range 0..4294967295"},
      {"a field given twice in a nested object",
       layout_with(R"({"direction": "ToTile", "physical_tile": 3, "physical_tile": 3})"),
       "inputs[0]", "field \"physical_tile\" is given twice"},
      {"a missing field of a nested object", layout_with(R"({"direction": "ToTile"})"), "inputs[0]",
       "missing field \"physical_tile\""},
      {"nesting past the format's", R"({"inputs": [[[[[[[]]]]]]]})", "inputs[0]",
       "must be an object"},
      {"nesting past the format's at the top", std::string(20'000, '[') + "x", "",
       "must be an object"},
      {"a text for a direction of the wrong type",
       layout_with(R"({"direction": 1, "physical_tile": 3, "tile_address": 0, "host_offset": 0,
                       "bytes": 4})"),
       "inputs[0].direction", "must be a text"},
      {"transfers that are no array",
       R"({"inputs": {}, "outputs": [], )" + std::string(PROTOCOL) + "}", "inputs",
       "must be an array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_layout_text(c.text);
    // An unexpected success ends the whole test, since there would be no error to look at below; a
    // wrong path or message lets the remaining cases run.
    ASSERT_FALSE(read);
    // The parentheses around the expected error are needed: the preprocessor would otherwise split
    // the macro's arguments at the comma inside the braces.
    EXPECT_EQ(read.error(), (GraphFileError{.json_path = c.path, .message = c.message}))
        << graph_file_error_text(read.error());
  }
  const auto fine = read_layout_text(layout_with(ok_transfer));
  ASSERT_TRUE(fine) << graph_file_error_text(fine.error());
  ASSERT_EQ(fine->inputs.size(), 1u);
  EXPECT_EQ(fine->inputs[0].physical_tile, 3u);
  // -0 is 0, as in graph files.
  const auto minus_zero = read_layout_text(layout_with(
      R"({"direction": "ToTile", "physical_tile": 3, "tile_address": 327680, "host_offset": -0,
          "bytes": 64})"));
  // A minus sign alone is no ground for refusal: the table above has -64 refused, while -0 must
  // read as zero.
  ASSERT_TRUE(minus_zero) << graph_file_error_text(minus_zero.error());
  ASSERT_EQ(minus_zero->inputs.size(), 1u);
  EXPECT_EQ(minus_zero->inputs[0].host_offset, 0u);
  // The order must survive as written, 1 before 0, not sorted.
  EXPECT_EQ(fine->protocol.attach_order, (std::vector<std::uint32_t>{1, 0}));
}

// Each limit stops the read at the first value past it, which the path names.
TEST(ReadLayoutText, StopsAtEachLimit) {
  // Six levels are just what a host slice needs: the outer object, `protocol`, `calls`, one call,
  // its `inputs`, and the slice itself. A smaller depth would refuse the layout at the end of this
  // test.
  const LayoutFileLimits limits{
      .max_depth = 6, .max_pages = 2, .max_transfers = 2, .max_slices = 2};
  const std::string transfer =
      R"({"direction": "ToTile", "physical_tile": 3, "tile_address": 0, "host_offset": 0, "bytes": 4})";
  const std::string slice = R"({"page": 0, "page_offset": 0, "file_offset": 0, "size": 4})";
  // Each argument is the inside of a JSON array, with elements separated by commas or empty, so a
  // case can overfill one list and keep the others small.
  const auto protocol = [](std::string_view pages, std::string_view attach,
                           std::string_view slices) {
    return R"({"inputs": [], "outputs": [], "protocol": {"startup_mark": 23, "command_page": 1,
      "command_offset": 0, "pages": [)" +
           std::string(pages) + R"(], "attach_order": [)" + std::string(attach) +
           R"(], "calls": [{"name": "graph", "command": 0, "phases": 1, "inputs": [)" +
           std::string(slices) + R"(], "outputs": []}]}})";
  };
  const std::string page = R"({"index": 0, "size": 4096})";
  // Transfers are counted over both directions: two inputs use up the limit of 2, so the first
  // output is refused. `max_pages` also bounds the attach order. The nesting case is cut off in
  // mid-text, so a parse that ran to its end would report invalid JSON instead of the earlier
  // problem.
  const struct {
    const char* name;
    std::string text;
    const char* path;
    const char* message;
  } cases[] = {
      {"transfers",
       R"({"inputs": [)" + transfer + "," + transfer + R"(], "outputs": [)" + transfer + "]}",
       "outputs[0]", "more than 2 transfers, the limit of a layout file"},
      {"pages", protocol(page + "," + page + "," + page, "", ""), "protocol.pages[2]",
       "more than 2 pages, the limit of a layout file"},
      {"the attach order", protocol(page, "0, 1, 2", ""), "protocol.attach_order[2]",
       "more than 2 pages in the attach order, the limit of a layout file"},
      {"host slices", protocol(page, "", slice + "," + slice + "," + slice),
       "protocol.calls[0].inputs[2]", "more than 2 host slices, the limit of a layout file"},
      // Past a problem the parse goes on to tell JSON from other text, but deeper brackets
      // than the format's stop it.
      {"nesting after another problem", R"({"inputs": 1, "outputs": [[[[[[[[[[[[[[[[[[[[[[[[)",
       "inputs", "must be an array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_layout_text(c.text, limits);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), (GraphFileError{.json_path = c.path, .message = c.message}))
        << graph_file_error_text(read.error());
  }
  // At the limits themselves the layout reads.
  const auto at_limits =
      read_layout_text(protocol(page + "," + page, "0, 1", slice + "," + slice), limits);
  // Two of each must pass where three failed, which catches a limit that is off by one. Both pages
  // carry index 0, so repeated indices do not stop the read.
  ASSERT_TRUE(at_limits) << graph_file_error_text(at_limits.error());
  EXPECT_EQ(at_limits->protocol.pages.size(), 2u);
  EXPECT_EQ(at_limits->protocol.calls.at(0).inputs.size(), 2u);
}

TEST(ReadLayoutText, RefusesTextPastItsLimit) {
  // The text is 102 bytes, 100 spaces and two braces. Its empty object lacks required fields, so
  // the expected message also shows that size is judged before content.
  const auto read =
      read_layout_text(std::string(100, ' ') + "{}", LayoutFileLimits{.max_bytes = 64});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "larger than 64 bytes, the limit of a layout file");
}

}  // namespace
}  // namespace korvo_graph_file
