// Fuzz target of the graph-file reader: each input is the text of a graph file. A graph it
// accepts must read back the same from a file written from it, and is then laid out and fed
// through the three outputs of `korvo-hostx layout`, which must agree; a refusal must be one
// bounded line, and JSON the parser refuses must be refused as not JSON.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "graph_text.hpp"
#include "korvo_exchange/echo_text.hpp"
#include "korvo_graph_file/read_graph.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "layout_outputs.hpp"
#include "require.hpp"
#include "text_rules.hpp"

namespace {

using korvo_fuzz::json_path_text;
using korvo_fuzz::printable_line;
using korvo_fuzz::require;

// Small limits, so that inputs of a few hundred bytes reach them.
constexpr korvo_graph_file::GraphFileLimits LIMITS{
    .max_bytes = 1 << 16, .max_bindings = 6, .max_slices = 12, .max_shape_rank = 3};
// A message echoes at most one escaped text, and fixed words around it.
constexpr std::size_t MESSAGE_BOUND = korvo_exchange::ECHO_LIMIT + 120;
// Layouts of more pages are only read, so that each input stays fast.
constexpr std::size_t MAX_PAGES_DRAWN = 4096;

void require_refusal_rules(const korvo_graph_file::GraphFileError& error, std::string_view text) {
  require(!error.message.empty(), "a refusal says why");
  require(printable_line(error.message) && printable_line(error.json_path),
          "a refusal is one line of printable text");
  require(error.message.size() <= MESSAGE_BOUND, "a refusal is bounded");
  require(json_path_text(error.json_path), "the JSON path is made of field names and indices");
  const bool limit = error.message.find(", the limit of a graph file") != std::string::npos;
  if (limit) {
    return;
  }
  // The parser stops at a NUL byte as at the end of the text, so it is no judge past one.
  if (text.find('\0') != std::string_view::npos) {
    return;
  }
  // A number beyond a double is JSON the parser cannot hold: the reader refuses the value
  // that holds it, or a field before it, but never the text as not JSON.
  bool json = true;
  try {
    json = !nlohmann::json::parse(text).is_discarded();
  } catch (const nlohmann::json::parse_error&) {
    json = false;
  } catch (const nlohmann::json::out_of_range&) {
  }
  require(error.message.starts_with("not valid JSON: ") == !json,
          "exactly the text that is not JSON is refused as not JSON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto graph = korvo_graph_file::read_graph_text(text, LIMITS);
  if (!graph) {
    require_refusal_rules(graph.error(), text);
    return 0;
  }
  require(text.find('\0') == std::string_view::npos, "a text with a NUL byte is refused");
  require(!nlohmann::json::parse(text, nullptr, false).is_discarded(),
          "an accepted graph file is JSON");
  std::size_t slices = 0;
  for (const auto* list : {&graph->host_inputs, &graph->host_outputs}) {
    for (const korvo_package::Binding& binding : *list) {
      slices += binding.slices.size();
      require(binding.shape.size() <= LIMITS.max_shape_rank, "a shape keeps to its limit");
    }
  }
  require(graph->host_inputs.size() + graph->host_outputs.size() <= LIMITS.max_bindings &&
              slices <= LIMITS.max_slices,
          "a graph keeps to the limits on bindings and slices");
  const auto again = korvo_graph_file::read_graph_text(korvo_fuzz::graph_text(*graph));
  require(again.has_value() && *again == *graph, "a graph reads back the same from its file");

  const auto layout = korvo_runtime::build_host_layout(*graph);
  if (layout && layout->protocol.pages.size() <= MAX_PAGES_DRAWN) {
    korvo_fuzz::require_outputs_agree(*graph, *layout);
  }
  return 0;
}
