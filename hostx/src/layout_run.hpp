#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.hpp"
#include "failure.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/staging/prepared_host_exchange.hpp"
#include "korvo_sim/run/run_layout.hpp"

namespace korvo_hostx {

// The steps that `run` and `report` share, so that both show the same run of a layout.

// What --seed and --split ask for.
struct RunChoice {
  std::uint64_t seed = 1;  // the tensors of a run without --seed
  bool split = false;
};

// The graph in GRAPH.json; a file that cannot be read or is no graph is bad input.
[[nodiscard]] std::expected<korvo_runtime::ExecutableGraph, Failure> graph_operand(
    const std::string& path);

// Why the layout builder refused the graph: its error line and its notes.
struct LayoutRefusalText {
  std::string message{};
  std::vector<std::string> notes{};
};

// The layout a run runs: a stored one as it was read, or the graph's own, prepared, which the
// run stages and collects through; or why the graph's own cannot be made.
struct RunLayout {
  std::optional<korvo_runtime::HostLayout> stored{};
  std::optional<korvo_runtime::PreparedHostExchange> prepared{};
  std::optional<LayoutRefusalText> refusal{};

  // Null when refused.
  [[nodiscard]] const korvo_runtime::HostLayout* layout() const {
    return prepared ? &prepared->layout() : stored ? &*stored : nullptr;
  }
};

// What `run` and `report` run: the choice of --seed and --split, the graph of the one operand
// and its layout to run. Bad input (a choice, a graph file or a stored layout) is named in that
// order, `command` naming the command.
struct RunInputs {
  RunChoice choice{};
  korvo_runtime::ExecutableGraph graph{};
  RunLayout layout{};
};
[[nodiscard]] std::expected<RunInputs, Failure> run_inputs(std::string_view command,
                                                           const Arguments& arguments);

// Runs `layout` of `graph`, which is not refused, in the exchange model with the tensors drawn
// from the seed.
[[nodiscard]] std::expected<korvo_sim::LayoutRun, korvo_sim::RunError> seeded_run(
    const korvo_runtime::ExecutableGraph& graph, const RunLayout& layout, const RunChoice& choice);

// What a run that is not verified found, one line: its conflicts, then its first wrong byte.
[[nodiscard]] std::string run_findings(const korvo_runtime::ExecutableGraph& graph,
                                       const korvo_sim::LayoutRun& run);

// A failure is one line: the report's indented lines joined with "; ".
[[nodiscard]] std::string one_line(std::string text);

}  // namespace korvo_hostx
