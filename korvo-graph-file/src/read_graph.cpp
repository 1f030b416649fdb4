#include "korvo_graph_file/read_graph.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "bounded_input.hpp"
#include "graph_reader.hpp"
#include "korvo_exchange/checked.hpp"

namespace korvo_graph_file {
namespace {

using korvo_exchange::checked_narrow;
using Graph = std::expected<korvo_runtime::ExecutableGraph, GraphFileError>;

std::unexpected<GraphFileError> whole_file_error(std::string message) {
  return std::unexpected(GraphFileError{.message = std::move(message)});
}

std::unexpected<GraphFileError> too_large(const GraphFileLimits& limits) {
  return whole_file_error("larger than " + std::to_string(limits.max_bytes) +
                          " bytes, the limit of a graph file");
}

Graph read_from(detail::BoundedInput::Source source, const GraphFileLimits& limits) {
  detail::BoundedInput input(std::move(source), limits.max_bytes);
  std::istream stream(&input);
  detail::GraphReader reader(limits);
  const bool parsed = nlohmann::json::sax_parse(stream, &reader);
  // Where the input stopped early the parser saw its end; what it made of that end is moot.
  if (parsed || (reader.syntax_error() && input.ended())) {
    if (input.nul_offset()) {
      return whole_file_error("not valid JSON: a NUL byte at byte offset " +
                              std::to_string(*input.nul_offset()));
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
  // Only a regular file has an end and a size known up front: a directory reads as nothing, a
  // pipe or device may never end or never begin.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) {
    return whole_file_error("cannot be read: " + error.message());
  }
  if (std::filesystem::is_directory(status)) {
    return whole_file_error("cannot be read: it is a directory");
  }
  if (!std::filesystem::is_regular_file(status)) {
    return whole_file_error("cannot be read: it is not a regular file");
  }
  if (const auto size = std::filesystem::file_size(path, error); !error && size > limits.max_bytes) {
    return too_large(limits);
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return whole_file_error(std::string("cannot be read: ") + std::strerror(errno));
  }
  Graph graph = read_from(
      [&file](char* buffer, std::size_t size) {
        file.read(buffer, checked_narrow<std::streamsize>(size).value_or(0));
        return checked_narrow<std::size_t>(file.gcount()).value_or(0);
      },
      limits);
  if (file.bad()) {
    return whole_file_error("cannot be read: a read failed");
  }
  return graph;
}

Graph read_graph_text(std::string_view text, const GraphFileLimits& limits) {
  return read_from(
      [&text](char* buffer, std::size_t size) {
        const std::size_t taken = text.copy(buffer, size);
        text.remove_prefix(taken);
        return taken;
      },
      limits);
}

}  // namespace korvo_graph_file
