#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "bounded_input.hpp"
#include "korvo_exchange/checked.hpp"
#include "korvo_graph_file/read_graph.hpp"

namespace korvo_graph_file::detail {

[[nodiscard]] inline std::unexpected<GraphFileError> whole_file_error(std::string message) {
  return std::unexpected(GraphFileError{.message = std::move(message)});
}

// The parser would take a NUL byte for the end of the input; the input is refused there.
[[nodiscard]] inline std::unexpected<GraphFileError> nul_byte_error(std::uint64_t offset) {
  return whole_file_error("not valid JSON: a NUL byte at byte offset " + std::to_string(offset));
}

// `what` names the kind of file, e.g. "a graph file".
[[nodiscard]] inline std::unexpected<GraphFileError> too_large(std::uint64_t max_bytes,
                                                               std::string_view what) {
  return whole_file_error("larger than " + std::to_string(max_bytes) + " bytes, the limit of " +
                          std::string(what));
}

// Opens `path` and hands `read` a source of its bytes, for a regular file of at most
// `max_bytes`: only a regular file has an end and a size known up front, while a directory
// reads as nothing and a pipe or device may never end or never begin.
template <class T, class Read>
[[nodiscard]] std::expected<T, GraphFileError> read_regular_file(const std::filesystem::path& path,
                                                                 std::uint64_t max_bytes,
                                                                 std::string_view what,
                                                                 const Read& read) {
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
  if (const auto size = std::filesystem::file_size(path, error); !error && size > max_bytes) {
    return too_large(max_bytes, what);
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return whole_file_error(std::string("cannot be read: ") + std::strerror(errno));
  }
  std::expected<T, GraphFileError> result = read([&file](char* buffer, std::size_t size) {
    file.read(buffer, korvo_exchange::checked_narrow<std::streamsize>(size).value_or(0));
    return korvo_exchange::checked_narrow<std::size_t>(file.gcount()).value_or(0);
  });
  if (file.bad()) {
    return whole_file_error("cannot be read: a read failed");
  }
  return result;
}

// A source of the bytes of `text`.
[[nodiscard]] inline BoundedInput::Source text_source(std::string_view text) {
  return [text](char* buffer, std::size_t size) mutable {
    const std::size_t taken = text.copy(buffer, size);
    text.remove_prefix(taken);
    return taken;
  };
}

}  // namespace korvo_graph_file::detail
