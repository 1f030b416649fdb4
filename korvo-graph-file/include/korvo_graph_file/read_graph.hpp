#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "korvo_runtime/records/executable_graph.hpp"

namespace korvo_graph_file {

// What a graph file may hold. Each limit is checked while the file is read, so that a huge or
// endless input stops at the limit, not once it has been read whole. The deepest nesting of
// the format (graph, binding list, binding, slice list, slice) is five levels; a value nested
// deeper stands where the format wants a number or a text, and is refused at its first bracket,
// where the read stops at once, as it does at any bracket deeper than `max_depth`.
struct GraphFileLimits {
  std::uint64_t max_bytes = std::uint64_t{1} << 30;
  std::size_t max_bindings = std::size_t{1} << 20;  // host inputs and host outputs together
  std::size_t max_slices = std::size_t{1} << 24;    // over all bindings
  std::size_t max_shape_rank = 32;                  // dimensions of one binding's shape
  std::size_t max_depth = 5;                        // the format's own nesting

  friend bool operator==(const GraphFileLimits&, const GraphFileLimits&) = default;
};

// Why a graph file was refused. `json_path` names the value ("host_inputs[0].slices[1].tile"),
// empty when the problem is the file as a whole; `message` says what is wrong in one line, with
// whatever it echoes from the input escaped and cut short.
struct GraphFileError {
  std::string json_path{};
  std::string message{};

  friend bool operator==(const GraphFileError&, const GraphFileError&) = default;
};

// "json_path: message", or the message alone for the file as a whole.
[[nodiscard]] std::string graph_file_error_text(const GraphFileError& error);

// Reads the graph description at `path`: the host input and host output bindings and whether
// the schedule has phases. A file that cannot be read or is not a regular file, is not JSON
// (a NUL byte, or bytes after the value, included), has an unknown, repeated or missing field,
// a value of the wrong type or a number out of its field's range, or passes a limit, is refused.
[[nodiscard]] std::expected<korvo_runtime::ExecutableGraph, GraphFileError> read_graph_file(
    const std::filesystem::path& path, const GraphFileLimits& limits = {});

// The same for a graph description held in memory.
[[nodiscard]] std::expected<korvo_runtime::ExecutableGraph, GraphFileError> read_graph_text(
    std::string_view text, const GraphFileLimits& limits = {});

}  // namespace korvo_graph_file
