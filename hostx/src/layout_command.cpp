/*
 * Checks the arguments, reads the one graph file and hands back a writer for the form asked for:
 * the page map, JSON, or tables when neither flag is given. The map needs the placement as well as
 * the layout, so it goes through the prepared exchange, while the other two build the layout
 * alone. A refusal from either builder ends in the same explained failure.
 */
#include <array>
#include <string_view>

#include "arguments.hpp"
#include "commands.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_runtime/layout/host_layout_explanation.hpp"
#include "korvo_runtime/staging/prepared_host_exchange.hpp"
#include "layout_json.hpp"
#include "layout_run.hpp"
#include "layout_tables.hpp"
#include "page_map.hpp"

namespace korvo_hostx {

CommandResult run_layout(std::span<const std::string_view> args) {
  constexpr std::array<std::string_view, 2> flags = {"--json", "--map"};
  // No options are listed, so anything that takes a value is refused as bad input.
  const auto arguments = parse_arguments("layout", args, {.flags = flags});
  if (!arguments) {
    return std::unexpected(arguments.error());
  }
  if (arguments->operands.size() != 1) {
    return bad_input("layout: give exactly one graph file, e.g. layout graph.json");
  }
  if (arguments->flag("--json") && arguments->flag("--map")) {
    return bad_input("layout: --json and --map cannot be given together");
  }
  const std::string& path = arguments->operands.front();
  auto graph = graph_operand(path);
  if (!graph) {
    return std::unexpected(graph.error());
  }
  // Asked only once refused, so that the layout itself costs nothing more.
  const auto refused = [&graph](const korvo_runtime::RuntimeError& error) {
    // When there is no explanation either, the builder's message goes out without notes.
    const auto explanation = korvo_runtime::explain_host_layout(*graph);
    return system_failure("layout: " + error.message(),
                          explanation ? explanation->notes() : std::vector<std::string>{});
  };
  if (arguments->flag("--map")) {
    // The map draws the placement the builder made on its way.
    const auto prepared = korvo_runtime::prepare_host_exchange(*graph);
    if (!prepared) {
      return refused(prepared.error());
    }
    // The graph is given away here; `refused` reads it by reference and must not be called after
    // this.
    auto map = page_map(std::move(*graph), prepared->layout(), prepared->placement());
    if (!map) {
      return std::unexpected(map.error());
    }
    // The writer runs after this function has returned, so it has to own the map.
    return CommandOutput([map = std::move(*map)](std::ostream& out) { map.write(out); });
  }
  auto layout = korvo_runtime::build_host_layout(*graph);
  if (!layout) {
    return refused(layout.error());
  }
  // Written as it goes, once the graph is gone: only the layout is held.
  if (arguments->flag("--json")) {
    return CommandOutput([layout = std::move(*layout)](std::ostream& out) {
      write_layout_json(out, layout);
    });
  }
  return CommandOutput([layout = std::move(*layout)](std::ostream& out) {
    write_layout_tables(out, layout);
  });
}

}  // namespace korvo_hostx
