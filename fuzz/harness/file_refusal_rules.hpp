#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "korvo_graph_file/read_graph.hpp"
#include "require.hpp"
#include "text_rules.hpp"

namespace korvo_fuzz {

// Whether the parser takes `text` for JSON: a number beyond a double is JSON it cannot hold.
[[nodiscard]] inline bool parser_takes(std::string_view text) {
  try {
    return !nlohmann::json::parse(text).is_discarded();
  } catch (const nlohmann::json::parse_error&) {
    return false;
  } catch (const nlohmann::json::out_of_range&) {
    return true;
  }
}

// Whether the brackets of `text`, outside its strings, nest deeper than `depth`.
[[nodiscard]] inline bool nests_deeper_than(std::string_view text, std::size_t depth) {
  std::size_t open = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      i += c == '\\' ? 1 : 0;
      in_string = c != '"';
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++open > depth) {
        return true;
      }
    } else if ((c == ']' || c == '}') && open > 0) {
      --open;
    }
  }
  return false;
}

// The rules a refusal of a file reader keeps: one bounded line of printable text that says why,
// at a JSON path of field names and indices, and "not valid JSON" for exactly the text the
// parser refuses, unless the read stopped before the parser saw the whole text (at a limit,
// whose message ends in `limit_words`, or at nesting deeper than `max_depth`) or the text holds
// a NUL byte, at which the parser stops as at its end.
inline void require_file_refusal_rules(const korvo_graph_file::GraphFileError& error,
                                       std::string_view text, std::size_t message_bound,
                                       std::string_view limit_words, std::size_t max_depth) {
  require(!error.message.empty(), "a refusal says why");
  require(printable_line(error.message) && printable_line(error.json_path),
          "a refusal is one line of printable text");
  require(error.message.size() <= message_bound, "a refusal is bounded");
  require(json_path_text(error.json_path), "the JSON path is made of field names and indices");
  const bool stopped =
      error.message.find(limit_words) != std::string::npos || nests_deeper_than(text, max_depth);
  if (stopped || text.find('\0') != std::string_view::npos) {
    return;
  }
  require(error.message.starts_with("not valid JSON: ") == !parser_takes(text),
          "exactly the text that is not JSON is refused as not JSON");
}

}  // namespace korvo_fuzz
