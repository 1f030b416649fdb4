// Fuzz target of the host layout builder: each input becomes one bounded executable graph.

#include <cstddef>
#include <cstdint>
#include <string>

#include "expected_placement.hpp"
#include "graph_from_input.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "layout_rules.hpp"
#include "require.hpp"
#include "staging_rules.hpp"

// Builds the layout, works out the model from the same graph and compares the two outcomes: both
// fail with the same kind and message, or both succeed and the layout obeys the rules.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using korvo_runtime::RuntimeError;
  korvo_fuzz::FuzzInput in(data, size);
  const korvo_runtime::ExecutableGraph graph = korvo_fuzz::graph_from_input(in);
  const auto layout = korvo_runtime::build_host_layout(graph);
  // This case stays away from the model, which would still name command page 1 where the builder
  // must return a default layout.
  if (graph.host_inputs.empty() && graph.host_outputs.empty()) {
    korvo_fuzz::require(layout.has_value(), "a graph without host bindings is laid out");
    korvo_fuzz::require_layout_rules(graph, {}, *layout);
    return 0;
  }
  const auto model = korvo_fuzz::expected_placement(graph);
  if (!model) {
    korvo_fuzz::require(!layout.has_value(),
                        "the build fails: " + std::string(model.error().message));
    korvo_fuzz::require(layout.error().kind() == model.error().kind &&
                            layout.error().message() == model.error().message,
                        "the build fails with \"" + std::string(model.error().message) +
                            "\", not \"" + layout.error().message() + "\"");
    // Only an error of this kind is asked for its exchange error, which is dereferenced here.
    if (layout.error().kind() == RuntimeError::Kind::Exchange) {
      korvo_fuzz::require_host_packet_error(*layout.error().exchange_error());
    }
    return 0;
  }
  if (!layout) {
    // The message exists only when the build failed, so it is put together inside this branch and
    // not as an argument of an unconditional check.
    korvo_fuzz::require(false, "the build succeeds, not \"" + layout.error().message() + "\"");
  }
  korvo_fuzz::require_layout_rules(graph, *model, *layout);
  korvo_fuzz::require_staging_rules(graph, *model, *layout);
  return 0;
}
