// Fuzz target of the graph-file reader: each input is the text of a graph file. A graph it
// accepts must read back the same from a file written from it, and is then laid out and fed
// through the three outputs of `korvo-hostx layout`, which must agree; a refusal must be one
// bounded line, and JSON the parser refuses must be refused as not JSON.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "file_refusal_rules.hpp"
#include "graph_text.hpp"
#include "korvo_exchange/echo_text.hpp"
#include "korvo_graph_file/read_graph.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "layout_outputs.hpp"
#include "require.hpp"

namespace {

using korvo_fuzz::require;

// Small limits, so that inputs of a few hundred bytes reach them.
constexpr korvo_graph_file::GraphFileLimits LIMITS{
    .max_bytes = 1 << 16, .max_bindings = 6, .max_slices = 12, .max_shape_rank = 3};
// A message echoes at most one escaped text, and fixed words around it.
constexpr std::size_t MESSAGE_BOUND = korvo_exchange::ECHO_LIMIT + 120;
// Layouts of more pages are only read, so that each input stays fast.
constexpr std::size_t MAX_PAGES_DRAWN = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto graph = korvo_graph_file::read_graph_text(text, LIMITS);
  if (!graph) {
    korvo_fuzz::require_file_refusal_rules(graph.error(), text, MESSAGE_BOUND,
                                           ", the limit of a graph file", LIMITS.max_depth);
    return 0;
  }
  require(text.find('\0') == std::string_view::npos, "a text with a NUL byte is refused");
  require(korvo_fuzz::parser_takes(text), "an accepted graph file is JSON");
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
