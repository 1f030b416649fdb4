/*
 * Exercises the layout reader from both sides: a stored layout must equal the one built from the
 * example graph, and malformed text must fail with an exact error. The malformed cases are mostly
 * small JSON texts in which one transfer is spliced into an otherwise complete layout. Their
 * errors carry a path to the offending value, empty when the fault lies in the document as a
 * whole.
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
  // The stored file is tied to the builder: a change to what build_host_layout produces for this
  // graph needs a new file too.
  const auto read = read_layout_file(KORVO_LAYOUT_GOLDEN);
  ASSERT_TRUE(read) << graph_file_error_text(read.error());
  // Equality covers every field and the order of the vectors, so the same transfers in another
  // order fail here.
  EXPECT_EQ(*read, *built);
}

// A bare object member without outer braces, so that it can be pasted into a larger object.
constexpr std::string_view PROTOCOL =
    R"("protocol": {"startup_mark": 23, "command_page": 1, "command_offset": 0,
         "pages": [{"index": 0, "size": 4096}], "attach_order": [1, 0],
         "calls": [{"name": "graph", "command": 0, "phases": 1, "inputs": [], "outputs": []}]})";

// The transfer becomes element 0 of "inputs", which is why the expected paths begin with
// inputs[0].
std::string layout_with(std::string_view transfer) {
  return R"({"inputs": [)" + std::string(transfer) + R"(], "outputs": [], )" +
         std::string(PROTOCOL) + "}";
}

TEST(ReadLayoutText, RefusesWhatTheFormatDoesNotAllowAndNamesTheValue) {
  struct Case {
    const char* name;
    std::string text;
    const char* path;
    const char* message;
  };
  const std::string ok_transfer =
      R"({"direction": "ToTile", "physical_tile": 3, "tile_address": 327680, "host_offset": 64, "bytes": 64})";
  // The explicit length 3 keeps the NUL and the brace after it; a plain C string would end at "{".
  // The repeated-field text also lacks "outputs" and "protocol", so the repeat must be reported
  // first. 65536 is one more than a 16-bit tile number holds.
  const Case cases[] = {
      {"not JSON", "{", "", "not valid JSON"},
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
      {"transfers that are no array",
       R"({"inputs": {}, "outputs": [], )" + std::string(PROTOCOL) + "}", "inputs",
       "must be an array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = read_layout_text(c.text);
    // A failed ASSERT leaves the whole test, so later cases do not run; the trace names the case
    // that stopped it.
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), (GraphFileError{.json_path = c.path, .message = c.message}));
  }
  const auto fine = read_layout_text(layout_with(ok_transfer));
  ASSERT_TRUE(fine) << graph_file_error_text(fine.error());
  ASSERT_EQ(fine->inputs.size(), 1u);
  EXPECT_EQ(fine->inputs[0].physical_tile, 3u);
  EXPECT_EQ(fine->protocol.attach_order, (std::vector<std::uint32_t>{1, 0}));
}

TEST(ReadLayoutText, RefusesTextPastItsLimit) {
  // The text is 102 bytes against a limit of 64. Without the limit it would still be refused for
  // its missing fields, so the message has to be checked as well.
  const auto read =
      read_layout_text(std::string(100, ' ') + "{}", LayoutFileLimits{.max_bytes = 64});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "larger than 64 bytes, the limit of a layout file");
}

}  // namespace
}  // namespace korvo_graph_file
