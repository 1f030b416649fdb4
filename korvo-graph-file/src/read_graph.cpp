/*
 * Reads an executable graph from a file or from text in memory; both ways end in read_from, so the
 * same bytes meet the same checks and limits.
 */
#include "korvo_graph_file/read_graph.hpp"

#include "file_source.hpp"
#include "graph_reader.hpp"
#include "streamed_parse.hpp"

namespace korvo_graph_file {
namespace {

using Graph = std::expected<korvo_runtime::ExecutableGraph, GraphFileError>;

Graph read_from(detail::BoundedInput::Source source, const GraphFileLimits& limits) {
  detail::GraphReader reader(limits);
  if (auto error =
          detail::parse_streamed(std::move(source), limits.max_bytes, "a graph file", reader)) {
    return std::unexpected(std::move(*error));
  }
  // Moves the graph out of the reader, so it comes last and only after a parse without error.
  return reader.take_graph();
}

}  // namespace

// A problem with no place in the JSON, such as a file too large, has an empty path and stands
// without the colon.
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
