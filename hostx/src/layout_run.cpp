#include "layout_run.hpp"

#include <algorithm>

#include "korvo_exchange/echo_text.hpp"
#include "korvo_graph_file/read_graph.hpp"
#include "korvo_graph_file/read_layout.hpp"
#include "korvo_runtime/layout/host_layout_explanation.hpp"
#include "numbers.hpp"

namespace korvo_hostx {
namespace {

// A run's report names its first conflicts and counts the rest, so that it stays a line.
constexpr std::size_t MAX_CONFLICTS_NAMED = 20;

// What --seed and --split ask for; `command` names the command in an error line.
std::expected<RunChoice, Failure> run_choice(std::string_view command,
                                             const Arguments& arguments) {
  RunChoice choice{.split = arguments.flag("--split")};
  if (const auto text = arguments.option("--seed")) {
    const auto number = parse_number_for<std::uint64_t>(std::string(command) + ": --seed", *text);
    if (!number) {
      return std::unexpected(number.error());
    }
    choice.seed = *number;
  }
  return choice;
}

// The layout in LAYOUT.json, as `layout --json` writes it; a file that cannot be read or is no
// layout is bad input.
std::expected<korvo_runtime::HostLayout, Failure> stored_layout(std::string_view path) {
  auto layout = korvo_graph_file::read_layout_file(path);
  if (!layout) {
    return bad_input(korvo_exchange::echoed_text(path) + ": " +
                     korvo_graph_file::graph_file_error_text(layout.error()));
  }
  return std::move(*layout);
}

// The layout in the file of --layout, or the graph's own.
std::expected<RunLayout, Failure> layout_to_run(const korvo_runtime::ExecutableGraph& graph,
                                                const Arguments& arguments) {
  if (const auto path = arguments.option("--layout")) {
    auto stored = stored_layout(*path);
    if (!stored) {
      return std::unexpected(stored.error());
    }
    return RunLayout{.stored = std::move(*stored)};
  }
  auto prepared = korvo_runtime::prepare_host_exchange(graph);
  if (!prepared) {
    const auto explanation = korvo_runtime::explain_host_layout(graph);
    return RunLayout{.refusal = LayoutRefusalText{
                         .message = prepared.error().message(),
                         .notes = explanation ? explanation->notes() : std::vector<std::string>{}}};
  }
  return RunLayout{.prepared = std::move(*prepared)};
}

}  // namespace

std::expected<korvo_runtime::ExecutableGraph, Failure> graph_operand(const std::string& path) {
  auto graph = korvo_graph_file::read_graph_file(path);
  if (!graph) {
    return bad_input(korvo_exchange::echoed_text(path) + ": " +
                     korvo_graph_file::graph_file_error_text(graph.error()));
  }
  return std::move(*graph);
}

std::expected<RunInputs, Failure> run_inputs(std::string_view command,
                                             const Arguments& arguments) {
  auto choice = run_choice(command, arguments);
  if (!choice) {
    return std::unexpected(choice.error());
  }
  auto graph = graph_operand(arguments.operands.front());
  if (!graph) {
    return std::unexpected(graph.error());
  }
  auto layout = layout_to_run(*graph, arguments);
  if (!layout) {
    return std::unexpected(layout.error());
  }
  return RunInputs{.choice = *choice, .graph = std::move(*graph), .layout = std::move(*layout)};
}

namespace {

// Runs `layout` (a layout or a prepared exchange) with the tensors drawn from the seed.
template <class Layout>
std::expected<korvo_sim::LayoutRun, korvo_sim::RunError> seeded(
    const korvo_runtime::ExecutableGraph& graph, const Layout& layout, const RunChoice& choice) {
  // Bounded before they are drawn: a stored layout may come with a graph whose bindings no
  // area holds.
  for (const auto& [bindings, what] : {std::pair{&graph.host_inputs, "input"},
                                       std::pair{&graph.host_outputs, "output"}}) {
    if (auto room = korvo_sim::check_tensor_bytes(*bindings, what); !room) {
      return std::unexpected(room.error());
    }
  }
  const auto inputs = korvo_sim::seeded_tensors(graph.host_inputs, choice.seed);
  // Another stream of the same seed, so that no output starts with an input's bytes.
  const auto outputs = korvo_sim::seeded_tensors(graph.host_outputs, ~choice.seed);
  return korvo_sim::run_host_layout(
      graph, layout, inputs, outputs,
      {.split = choice.split, .command_word = korvo_sim::seeded_command_word(choice.seed)});
}

}  // namespace

std::expected<korvo_sim::LayoutRun, korvo_sim::RunError> seeded_run(
    const korvo_runtime::ExecutableGraph& graph, const RunLayout& layout, const RunChoice& choice) {
  return layout.prepared ? seeded(graph, *layout.prepared, choice)
                         : seeded(graph, *layout.stored, choice);
}

std::string run_findings(const korvo_runtime::ExecutableGraph& graph,
                         const korvo_sim::LayoutRun& run) {
  std::string report;
  const std::size_t named = std::min(run.conflicts.size(), MAX_CONFLICTS_NAMED);
  for (std::size_t i = 0; i < named; ++i) {
    report += (report.empty() ? "" : "; ") + korvo_sim::conflict_text(graph, run.conflicts[i]);
  }
  if (const std::size_t rest = run.conflicts.size() - named; rest > 0) {
    report += "; and " + std::to_string(rest) + (rest == 1 ? " more conflict" : " more conflicts");
  }
  if (run.mismatch) {
    report +=
        (report.empty() ? "" : "; ") + one_line(korvo_sim::mismatch_text(graph, *run.mismatch));
  }
  return report;
}

std::string one_line(std::string text) {
  for (std::size_t at = text.find("\n  "); at != std::string::npos; at = text.find("\n  ", at)) {
    text.replace(at, 3, "; ");
  }
  return text;
}

}  // namespace korvo_hostx
