#pragma once

#include <cstdint>
#include <istream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bounded_input.hpp"
#include "file_source.hpp"
#include "korvo_exchange/echo_text.hpp"
#include "korvo_graph_file/read_graph.hpp"

namespace korvo_graph_file::detail {

// The parser's error id for a number beyond the range of a double.
inline constexpr int NUMBER_OVERFLOW = 406;

// The problem of text the parser refused: its reason with the line and column, and what it
// last read quoted, escaped as all echoed input is.
[[nodiscard]] inline GraphFileError not_json(const nlohmann::detail::exception& problem) {
  // The parser's text begins with its own error id; the position and reason follow it.
  std::string_view reason = problem.what();
  if (const auto id_end = reason.find("] "); id_end != std::string_view::npos) {
    reason.remove_prefix(id_end + 2);
  }
  return GraphFileError{.message = "not valid JSON: " + korvo_exchange::echoed_text(reason)};
}

// Streams the bytes of `source` through the parser into `reader`, whose events check the
// format and store each value where it stands, so that no JSON tree is ever held. `what`
// names the kind of file for the size limit ("a layout file"). The reader keeps the first
// problem in `error()` and says with `syntax_error()` whether it was the parser's.
template <class Reader>
[[nodiscard]] std::optional<GraphFileError> parse_streamed(BoundedInput::Source source,
                                                           std::uint64_t max_bytes,
                                                           std::string_view what, Reader& reader) {
  BoundedInput input(std::move(source), max_bytes);
  std::istream stream(&input);
  const bool parsed = nlohmann::json::sax_parse(stream, &reader);
  // Where the input stopped early the parser saw its end; what it made of that end is moot.
  if (parsed || (reader.syntax_error() && input.ended())) {
    if (input.nul_offset()) {
      return nul_byte_error(*input.nul_offset()).error();
    }
    if (input.over_limit()) {
      return too_large(max_bytes, what).error();
    }
  }
  return reader.error();
}

}  // namespace korvo_graph_file::detail
