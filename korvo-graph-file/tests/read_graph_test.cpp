/*
 * Checks the graph reader from outside, through read_graph_text and read_graph_file: what a good
 * graph yields, and for a refused one the exact path and message. Refusals are tables of
 * RefusedCase, each run in a loop that compares the whole error. Most cases are text in memory;
 * the fixture at the end adds what only a file can show, such as its type and a length of several
 * chunks. Several tests pass small limits of their own, so that a short text is enough to reach
 * them.
 */
#include "korvo_graph_file/read_graph.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace korvo_graph_file {
namespace {

using korvo_package::Binding;
using korvo_package::RegionSlice;

TEST(ReadGraphFile, ReadsTheExample) {
  const auto graph = read_graph_file(KORVO_GRAPH_EXAMPLE);
  ASSERT_TRUE(graph.has_value()) << graph_file_error_text(graph.error());
  EXPECT_EQ(graph->schedule.phases.size(), 1u);
  // The sizes agree with the shapes: 16 elements of u32 are 64 bytes, and the 4096 bytes of
  // weights are split into two slices of 2048, the second starting at file offset 2048 where the
  // first ends.
  const std::vector<Binding> inputs = {
      {.name = "tokens",
       .dtype = "u32",
       .shape = {16},
       .slices = {{.tile = 63, .tile_address = 0x53000, .file_offset = 0, .size = 64}}},
      {.name = "weights",
       .dtype = "u8",
       .shape = {4096},
       .slices = {{.tile = 0, .tile_address = 0x50000, .file_offset = 0, .size = 2048},
                  {.tile = 1, .tile_address = 0x50000, .file_offset = 2048, .size = 2048}}}};
  EXPECT_EQ(graph->host_inputs, inputs);
  ASSERT_EQ(graph->host_outputs.size(), 1u);
  EXPECT_EQ(graph->host_outputs[0].slices.size(), 2u);
}

TEST(ReadGraphText, FillsDefaultsAndTheFieldsEdges) {
  // The text leaves out dtype, shape and host_inputs, which must come back as "u8", an empty shape
  // and an empty list. The numbers sit at the top of their ranges, one of them as a hex string,
  // and -0 must be read as 0 and not refused as negative.
  const auto graph = read_graph_text(
      R"({"host_outputs": [{"name": "y", "slices": [{"tile": 4294967295, "tile_address": "0xFFFFFFFF",
          "file_offset": 18446744073709551615, "size": -0}]}], "phases": 0})");
  ASSERT_TRUE(graph.has_value()) << graph_file_error_text(graph.error());
  EXPECT_TRUE(graph->schedule.phases.empty());
  EXPECT_TRUE(graph->host_inputs.empty());
  const std::vector<Binding> outputs = {{.name = "y",
                                         .dtype = "u8",
                                         .shape = {},
                                         .slices = {{.tile = 0xFFFFFFFF,
                                                     .tile_address = 0xFFFFFFFF,
                                                     .file_offset = UINT64_MAX,
                                                     .size = 0}}}};
  EXPECT_EQ(graph->host_outputs, outputs);
  // No member of the top object is required, so an empty object is a graph, with or without white
  // space around it.
  EXPECT_TRUE(read_graph_text("{}").has_value());
  EXPECT_TRUE(read_graph_text(" {} \n\t").has_value());
}

// A text to refuse and the error it must give. An empty json_path stands for the top of the file
// or for a problem with no place in the JSON. The file tests put a path into `text` instead.
struct RefusedCase {
  std::string text;
  const char* json_path;
  const char* message;
};

// One slice around `slice_members`, in a binding named x of the host inputs.
std::string with_slice(const std::string& slice_members) {
  return R"({"host_inputs": [{"name": "x", "slices": [{)" + slice_members + "}]}]}";
}

// Leaves out size on purpose: the cases add a bad size, add it twice, or use this alone to get the
// missing field.
const std::string kSlice = R"("tile": 1, "tile_address": 2, "file_offset": 0)";

TEST(ReadGraphText, RefusesWithThePathAndTheReason) {
  // Where a text has two problems, the first one counts: in [{}, null] the empty slice is reported
  // and the null is not. A syntax error is the exception and replaces an earlier problem: the text
  // that gives phases an array and then breaks off is 31 characters long, and the parser reports
  // its end at column 32. The texts with a NUL byte pass their length, 16 and 14, because a string
  // built from the literal alone would end at that byte.
  const RefusedCase cases[] = {
      // Numbers the JSON parser itself cannot hold.
      {R"({"phases": 1e400})", "phases",
       R"(must be an unsigned integer or a string such as "0x53000")"},
      {R"({"phases": -1e400})", "phases",
       R"(must be an unsigned integer or a string such as "0x53000")"},
      {"1e400", "", "must be an object"},
      {with_slice(kSlice + R"(, "size": 1e400)"), "host_inputs[0].slices[0].size",
       R"(must be an unsigned integer or a string such as "0x53000")"},
      {with_slice(kSlice + R"(, "size": 18446744073709551616)"), "host_inputs[0].slices[0].size",
       "18446744073709551616 is out of range 0..18446744073709551615"},
      {with_slice(kSlice + R"(, "size": -18446744073709551616)"), "host_inputs[0].slices[0].size",
       "-18446744073709551616 is negative"},
      {with_slice(kSlice + R"(, "size": -64)"), "host_inputs[0].slices[0].size", "-64 is negative"},
      {with_slice(kSlice + R"(, "size": 1.5)"), "host_inputs[0].slices[0].size",
       R"(must be an unsigned integer or a string such as "0x53000")"},
      {R"({"phases": 4294967296})", "phases", "4294967296 is out of range 0..4294967295"},
      {R"({"phases": "0x100000000"})", "phases", "4294967296 is out of range 0..4294967295"},
      {R"({"phases": "4 2"})", "phases", R"("4 2" is not a number (decimal or 0x-hex))"},
      // Duplicate members: the first is not silently replaced.
      {R"({"host_inputs": [], "host_inputs": []})", "", R"(field "host_inputs" is given twice)"},
      {with_slice(kSlice + R"(, "size": 64, "size": 128)"), "host_inputs[0].slices[0]",
       R"(field "size" is given twice)"},
      {R"({"phases": 1, "phases": 1})", "", R"(field "phases" is given twice)"},
      // Members the format does not have, or lacks; values of the wrong type.
      {R"({"host_inputs": [{"name": "x", "slices": [], "x\nkorvo-hostx: fake": 1}]})",
       "host_inputs[0]", R"(unknown field "x\nkorvo-hostx: fake")"},
      {"{\"a\\u0000b\": 1}", "", R"(unknown field "a\x00b")"},
      {with_slice(kSlice), "host_inputs[0].slices[0]", R"(missing field "size")"},
      {R"({"host_outputs": [{"slices": []}]})", "host_outputs[0]", R"(missing field "name")"},
      {R"({"host_outputs": [{"name": "y"}]})", "host_outputs[0]", R"(missing field "slices")"},
      {R"({"host_outputs": {"name": "x"}})", "host_outputs", "must be an array"},
      {R"({"host_outputs": [{"name": "y", "shape": [1, [2]], "slices": []}]})",
       "host_outputs[0].shape[1]", R"(must be an unsigned integer or a string such as "0x53000")"},
      {R"({"host_outputs": [{"name": 7, "slices": []}]})", "host_outputs[0].name",
       "must be a string"},
      {R"({"host_outputs": [[]]})", "host_outputs[0]", "must be an object"},
      {R"({"host_outputs": [{"name": "y", "slices": [{}, null]}]})", "host_outputs[0].slices[0]",
       R"(missing field "tile")"},
      {R"({"host_outputs": [{"name": "y", "dtype": true, "slices": []}]})",
       "host_outputs[0].dtype", "must be a string"},
      {"[]", "", "must be an object"},
      // A file that is no JSON is refused as such, whatever came before the fault.
      {R"({"phases": [], "host_inputs": [)", "",
       "not valid JSON: parse error at line 1, column 32: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
      // Bytes the parser would ignore: after a NUL byte, or after the value.
      {std::string("{}\0 not json {{{", 16), "", "not valid JSON: a NUL byte at byte offset 2"},
      {std::string("{\"phases\"\0: 1}", 14), "", "not valid JSON: a NUL byte at byte offset 9"},
      {"{} {}", "",
       "not valid JSON: parse error at line 1, column 4: syntax error while parsing value - "
       "unexpected '{'; expected end of input"},
      {"", "",
       "not valid JSON: parse error at line 1, column 1: syntax error while parsing value - "
       "unexpected end of input; expected '[', '{', or a literal"},
  };
  for (const RefusedCase& c : cases) {
    // All cases share the assertions below, so the text is what tells which one failed.
    SCOPED_TRACE(c.text);
    const auto graph = read_graph_text(c.text);
    ASSERT_FALSE(graph.has_value());
    EXPECT_EQ(graph.error(), (GraphFileError{.json_path = c.json_path, .message = c.message}));
  }
}

TEST(ReadGraphText, EchoesAHugeStringCutShort) {
  const std::string huge(1'000'000, '7');
  // A string in a number's place is read as number text, and the x in front makes it no number.
  // The sevens alone would be refused as out of range, with another message.
  const auto graph = read_graph_text(with_slice(kSlice + R"(, "size": "x)" + huge + "\""));
  ASSERT_FALSE(graph.has_value());
  EXPECT_LT(graph.error().message.size(), 300u);
  EXPECT_TRUE(graph.error().message.starts_with("\"x777"));
  EXPECT_TRUE(graph.error().message.ends_with("...\" is not a number (decimal or 0x-hex)"));
  // The parser's own message echoes the last token it read; that too is cut.
  const auto unterminated = read_graph_text("{\"" + huge);
  ASSERT_FALSE(unterminated.has_value());
  EXPECT_LT(unterminated.error().message.size(), 300u);
}

TEST(ReadGraphText, StopsAtEachLimit) {
  // max_bindings is shared by both lists: one input and two outputs make three, so the second
  // output is the one refused. The first case has 2 + 199 = 201 bytes, one more than max_bytes.
  const GraphFileLimits limits{.max_bytes = 200, .max_bindings = 2, .max_slices = 3,
                               .max_shape_rank = 2};
  const std::string binding = R"({"name": "b", "slices": []})";
  // This slice is 59 bytes long, so the case with four of them passes 200 bytes within the third
  // and meets the byte limit before max_slices. The slice limit is therefore tested after the
  // loop, with max_bytes left at its default.
  const std::string slice = R"({"tile": 1, "tile_address": 2, "file_offset": 0, "size": 1})";
  const RefusedCase cases[] = {
      {"{}" + std::string(199, ' '), "", "larger than 200 bytes, the limit of a graph file"},
      {R"({"host_inputs": [)" + binding + "], " + R"("host_outputs": [)" + binding + ", " +
           binding + "]}",
       "host_outputs[1]", "more than 2 bindings, the limit of a graph file"},
      {R"({"host_inputs": [{"name": "b", "slices": [)" + slice + "," + slice + "]}, " +
           R"({"name": "c", "slices": [)" + slice + "," + slice + "]}]}",
       "", "larger than 200 bytes, the limit of a graph file"},
      {R"({"host_inputs": [{"name": "b", "shape": [1, 2, 3], "slices": []}]})",
       "host_inputs[0].shape[2]", "more than 2 dimensions in a shape, the limit of a graph file"},
      // A value nested deeper than the format's five levels is refused at its first bracket,
      // and the read stops there instead of going on to tell JSON from other text.
      {R"({"host_inputs": [{"name": "b", "slices": [{"tile": [[[[[[[[[[[[[[[[)",
       "host_inputs[0].slices[0].tile",
       "must be an unsigned integer or a string such as \"0x53000\""},
      {R"({"phases": 1, "x": [[[[[[[[[[[[)", "", "unknown field \"x\""},
      {std::string(150, '['), "", "must be an object"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto graph = read_graph_text(c.text, limits);
    ASSERT_FALSE(graph.has_value());
    EXPECT_EQ(graph.error(), (GraphFileError{.json_path = c.json_path, .message = c.message}));
  }
  const std::string short_slice = R"({"tile":1,"tile_address":2,"file_offset":0,"size":1})";
  const auto slices = read_graph_text(R"({"host_inputs":[{"name":"b","slices":[)" + short_slice +
                                          "," + short_slice + "," + short_slice + "," +
                                          short_slice + "]}]}",
                                      {.max_slices = 3});
  // The fourth slice, at index 3, is the first past the limit, and the path names it.
  ASSERT_FALSE(slices.has_value());
  EXPECT_EQ(slices.error(),
            (GraphFileError{.json_path = "host_inputs[0].slices[3]",
                            .message = "more than 3 slices, the limit of a graph file"}));
  // Exactly at the limit is still a graph file.
  EXPECT_TRUE(read_graph_text("{}" + std::string(198, ' '), limits).has_value());
}

// Gives each test one path for a temporary file. The process id in the name keeps test processes
// that run at the same time from writing to the same file.
class ReadGraphFileTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends the test early. A test that wrote nothing is fine too, as remove
  // only returns false for a file that is not there.
  void TearDown() override { std::filesystem::remove(path_); }

  std::filesystem::path write(const std::string& text) {
    // The stream is a temporary, so it is closed and its bytes are written before the path is
    // returned. Opening it replaces what an earlier call wrote, so a test can use one path for
    // several texts.
    std::ofstream(path_, std::ios::binary) << text;
    return path_;
  }

  std::filesystem::path path_ = std::filesystem::temp_directory_path() /
                                ("korvo_graph_file_test_" + std::to_string(::getpid()) + ".json");
};

TEST_F(ReadGraphFileTest, RefusesWhatIsNoRegularFileOrTooLarge) {
  // Here `text` is the path to open. The paths name a missing file, a directory and two character
  // devices, so the test counts on a Unix system.
  const RefusedCase cases[] = {
      {"/nonexistent/graph.json", "", "cannot be read: No such file or directory"},
      {"/tmp", "", "cannot be read: it is a directory"},
      {"/dev/zero", "", "cannot be read: it is not a regular file"},
      {"/dev/null", "", "cannot be read: it is not a regular file"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.text);
    const auto graph = read_graph_file(c.text);
    ASSERT_FALSE(graph.has_value());
    EXPECT_EQ(graph.error(), (GraphFileError{.json_path = c.json_path, .message = c.message}));
  }
  // A pipe that no one writes to would block the reader for ever.
  const std::filesystem::path fifo = path_.string() + ".fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto piped = read_graph_file(fifo);
  // Removed before the assertions, because a failed one leaves the test at once and TearDown
  // removes only path_.
  std::filesystem::remove(fifo);
  ASSERT_FALSE(piped.has_value());
  EXPECT_EQ(piped.error().message, "cannot be read: it is not a regular file");
  // Five bytes against a limit of four, although the JSON itself ends after two.
  const auto large = read_graph_file(write("{}   "), {.max_bytes = 4});
  ASSERT_FALSE(large.has_value());
  EXPECT_EQ(large.error().message, "larger than 4 bytes, the limit of a graph file");
  // The length 3 keeps the NUL byte in the string, and binary mode writes it as it is.
  const auto nul = read_graph_file(write(std::string("{}\0", 3)));
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().message, "not valid JSON: a NUL byte at byte offset 2");
}

TEST_F(ReadGraphFileTest, ReadsAFileLongerThanOneChunk) {
  std::string text = R"({"host_inputs": [{"name": "b", "slices": [)";
  constexpr int SLICES = 5000;
  for (int i = 0; i < SLICES; ++i) {
    text += (i == 0 ? "" : ",") + std::string(R"({"tile": 1, "tile_address": 2, "file_offset": )") +
            std::to_string(i * 64) + R"(, "size": 64})";
  }
  text += "]}]}";
  // Guards the test itself: a slice takes at least 60 bytes, so 5000 of them give over 300000,
  // well past the 196608 asked for here. With a shorter text the test would no longer cover
  // several chunks.
  ASSERT_GT(text.size(), 3 * 64 * 1024u);
  const auto graph = read_graph_file(write(text));
  ASSERT_TRUE(graph.has_value()) << graph_file_error_text(graph.error());
  ASSERT_EQ(graph->host_inputs.at(0).slices.size(), std::size_t{SLICES});
  // The last offset is 4999 * 64 = 319936. Each slice has its own offset, so bytes lost or
  // repeated between two chunks would show in the result.
  EXPECT_EQ(graph->host_inputs[0].slices.back(),
            (RegionSlice{.tile = 1, .tile_address = 2, .file_offset = (SLICES - 1) * 64, .size = 64}));
  // The same text read from memory must give an equal graph, which compares every slice and not
  // just the last.
  EXPECT_EQ(read_graph_text(text), graph);
}

}  // namespace
}  // namespace korvo_graph_file
