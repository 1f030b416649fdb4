#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "arguments.hpp"
#include "failure.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/staging/prepared_host_exchange.hpp"
#include "korvo_sim/run/run_layout.hpp"

namespace korvo_hostx {

// The steps that `run` and `report` share, so that both show the same run of a layout.

// What --seed and --split ask for; `command` names the command in an error line.
struct RunChoice {
  std::uint64_t seed = 1;  // the tensors of a run without --seed
  bool split = false;
};
[[nodiscard]] std::expected<RunChoice, Failure> run_choice(std::string_view command,
                                                           const Arguments& arguments);

// The graph in GRAPH.json; a file that cannot be read or is no graph is bad input.
[[nodiscard]] std::expected<korvo_runtime::ExecutableGraph, Failure> graph_operand(
    const std::string& path);

// The layout in LAYOUT.json, as `layout --json` writes it; a file that cannot be read or is no
// layout is bad input.
[[nodiscard]] std::expected<korvo_runtime::HostLayout, Failure> stored_layout(
    std::string_view path);

// Runs `layout` of `graph` in the exchange model with the tensors drawn from the seed.
[[nodiscard]] std::expected<korvo_sim::LayoutRun, korvo_sim::RunError> seeded_run(
    const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout,
    const RunChoice& choice);
// The same for the graph's own layout, prepared, staged and collected through it.
[[nodiscard]] std::expected<korvo_sim::LayoutRun, korvo_sim::RunError> seeded_run(
    const korvo_runtime::ExecutableGraph& graph,
    const korvo_runtime::PreparedHostExchange& prepared, const RunChoice& choice);

// What a run that is not verified found, one line: its conflicts, then its first wrong byte.
[[nodiscard]] std::string run_findings(const korvo_runtime::ExecutableGraph& graph,
                                       const korvo_sim::LayoutRun& run);

// A failure is one line: the report's indented lines joined with "; ".
[[nodiscard]] std::string one_line(std::string text);

}  // namespace korvo_hostx
