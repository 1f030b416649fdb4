// Fuzz target of the stored-layout reader: each input is the text of a layout file. A layout it
// accepts keeps to the limits and reads back the same from the JSON the inspector writes of it;
// a refusal is one bounded line of printable text, and exactly the text the parser refuses is
// refused as not JSON.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "korvo_exchange/echo_text.hpp"
#include "korvo_graph_file/read_layout.hpp"
#include "layout_json.hpp"
#include "require.hpp"
#include "text_rules.hpp"

namespace {

using korvo_fuzz::json_path_text;
using korvo_fuzz::printable_line;
using korvo_fuzz::require;

// Small limits, so that inputs of a few hundred bytes reach them.
constexpr korvo_graph_file::LayoutFileLimits LIMITS{
    .max_bytes = 1 << 16, .max_depth = 6, .max_pages = 4, .max_transfers = 6, .max_slices = 6};
// A message echoes at most one escaped text, and fixed words around it.
constexpr std::size_t MESSAGE_BOUND = korvo_exchange::ECHO_LIMIT + 160;

// Whether the parser takes `text` for JSON: a number beyond a double is JSON it cannot hold.
bool parser_takes(std::string_view text) {
  try {
    return !nlohmann::json::parse(text).is_discarded();
  } catch (const nlohmann::json::parse_error&) {
    return false;
  } catch (const nlohmann::json::out_of_range&) {
    return true;
  }
}

// Whether the brackets of `text`, outside its strings, nest deeper than `depth`.
bool nests_deeper_than(std::string_view text, std::size_t depth) {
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

void require_refusal_rules(const korvo_graph_file::GraphFileError& error, std::string_view text) {
  require(!error.message.empty(), "a refusal says why");
  require(printable_line(error.message) && printable_line(error.json_path),
          "a refusal is one line of printable text");
  require(error.message.size() <= MESSAGE_BOUND, "a refusal is bounded");
  require(json_path_text(error.json_path), "the JSON path is made of field names and indices");
  // A limit, and nesting deeper than the format's, stop the read before the parser has seen
  // the whole text.
  const bool stopped = error.message.find(", the limit of a layout file") != std::string::npos ||
                       nests_deeper_than(text, LIMITS.max_depth);
  if (stopped || text.find('\0') != std::string_view::npos) {
    return;
  }
  require(error.message.starts_with("not valid JSON: ") == !parser_takes(text),
          "exactly the text that is not JSON is refused as not JSON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto layout = korvo_graph_file::read_layout_text(text, LIMITS);
  if (!layout) {
    require_refusal_rules(layout.error(), text);
    return 0;
  }
  require(text.find('\0') == std::string_view::npos, "a text with a NUL byte is refused");
  require(parser_takes(text), "an accepted layout file is JSON");
  const korvo_package::HostExchange& protocol = layout->protocol;
  std::size_t slices = 0;
  for (const korvo_package::HostCall& call : protocol.calls) {
    slices += call.inputs.size() + call.outputs.size();
  }
  require(protocol.pages.size() <= LIMITS.max_pages &&
              protocol.attach_order.size() <= LIMITS.max_pages &&
              layout->inputs.size() + layout->outputs.size() <= LIMITS.max_transfers &&
              slices <= LIMITS.max_slices,
          "a layout keeps to the limits on pages, transfers and host slices");
  const auto again = korvo_graph_file::read_layout_text(korvo_hostx::layout_json(*layout), LIMITS);
  require(again.has_value() && *again == *layout,
          "a layout reads back the same from the JSON the inspector writes");
  return 0;
}
