/*
 * Reads a host layout from a file or from text in memory; both entry points only supply a source
 * of bytes, and read_from does the parsing for either.
 */
#include "korvo_graph_file/read_layout.hpp"

#include "file_source.hpp"
#include "layout_reader.hpp"
#include "streamed_parse.hpp"

namespace korvo_graph_file {
namespace {

using LayoutRead = std::expected<korvo_runtime::HostLayout, GraphFileError>;

// The reader lives for one parse, so its counts start at zero each time. A layout that was partly
// filled when a problem arose is dropped with it.
LayoutRead read_from(detail::BoundedInput::Source source, const LayoutFileLimits& limits) {
  detail::LayoutReader reader(limits);
  if (auto error =
          detail::parse_streamed(std::move(source), limits.max_bytes, "a layout file", reader)) {
    return std::unexpected(std::move(*error));
  }
  return reader.take_layout();
}

}  // namespace

LayoutRead read_layout_file(const std::filesystem::path& path, const LayoutFileLimits& limits) {
  return detail::read_regular_file<korvo_runtime::HostLayout>(
      path, limits.max_bytes, "a layout file", [&limits](detail::BoundedInput::Source source) {
        return read_from(std::move(source), limits);
      });
}

LayoutRead read_layout_text(std::string_view text, const LayoutFileLimits& limits) {
  return read_from(detail::text_source(text), limits);
}

}  // namespace korvo_graph_file
