/*
 * Reads a graph from a file or from text through one shared path: a source feeds a byte-limited
 * stream, the JSON parser reads the stream, and GraphReader collects the graph or the first
 * problem. The input is asked for its own problems after the parse, since the parser takes an
 * early end for the end of the text. The graph is taken only when neither side reports a problem.
 */
#include "korvo_graph_file/read_graph.hpp"

#include <istream>
#include <nlohmann/json.hpp>

#include "bounded_input.hpp"
#include "file_source.hpp"
#include "graph_reader.hpp"

namespace korvo_graph_file {
namespace {

using Graph = std::expected<korvo_runtime::ExecutableGraph, GraphFileError>;

using detail::whole_file_error;

std::unexpected<GraphFileError> too_large(const GraphFileLimits& limits) {
  return detail::too_large(limits.max_bytes, "a graph file");
}

Graph read_from(detail::BoundedInput::Source source, const GraphFileLimits& limits) {
  detail::BoundedInput input(std::move(source), limits.max_bytes);
  std::istream stream(&input);
  detail::GraphReader reader(limits);
  const bool parsed = nlohmann::json::sax_parse(stream, &reader);
  // Where the input stopped early the parser saw its end; what it made of that end is moot.
  if (parsed || (reader.syntax_error() && input.ended())) {
    // Comes before the reader's problem: "{}" followed by a NUL byte parses well, yet must be
    // refused.
    if (input.nul_offset()) {
      return detail::nul_byte_error(*input.nul_offset());
    }
    if (input.over_limit()) {
      return too_large(limits);
    }
  }
  if (reader.error()) {
    return std::unexpected(*reader.error());
  }
  return reader.take_graph();
}

}  // namespace

std::string graph_file_error_text(const GraphFileError& error) {
  return error.json_path.empty() ? error.message : error.json_path + ": " + error.message;
}

Graph read_graph_file(const std::filesystem::path& path, const GraphFileLimits& limits) {
  return detail::read_regular_file<korvo_runtime::ExecutableGraph>(
      path, limits.max_bytes, "a graph file", [&limits](detail::BoundedInput::Source source) {
        return read_from(std::move(source), limits);
      });
}

Graph read_graph_text(std::string_view text, const GraphFileLimits& limits) {
  return read_from(detail::text_source(text), limits);
}

}  // namespace korvo_graph_file
