#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "arguments.hpp"
#include "commands.hpp"
#include "exchange_trace.hpp"
#include "korvo_exchange/echo_text.hpp"
#include "korvo_graph_file/read_graph.hpp"
#include "korvo_graph_file/read_layout.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_sim/run/run_layout.hpp"
#include "numbers.hpp"

namespace korvo_hostx {
namespace {

using korvo_exchange::echoed_text;

constexpr std::array<std::string_view, 3> OPTIONS = {"--layout", "--seed", "--trace"};
constexpr std::array<std::string_view, 1> FLAGS = {"--split"};
// The tensors of a run without --seed.
constexpr std::uint64_t DEFAULT_SEED = 1;

// A failure is one line: the report's lines joined.
std::string one_line(std::string text) {
  for (std::size_t at = text.find("\n  "); at != std::string::npos; at = text.find("\n  ", at)) {
    text.replace(at, 3, "; ");
  }
  return text;
}

// Reports name bindings as the graph file does: escaped, so that no name can break the line.
std::string whole_echo(std::string_view text) {
  return echoed_text(text, std::string::npos);
}

std::expected<korvo_runtime::HostLayout, Failure> layout_for(
    const korvo_runtime::ExecutableGraph& graph, const Arguments& arguments) {
  if (const auto path = arguments.option("--layout")) {
    auto layout = korvo_graph_file::read_layout_file(*path);
    if (!layout) {
      return bad_input(echoed_text(*path) + ": " +
                       korvo_graph_file::graph_file_error_text(layout.error()));
    }
    return std::move(*layout);
  }
  auto layout = korvo_runtime::build_host_layout(graph);
  if (!layout) {
    return system_failure("run: " + layout.error().message());
  }
  return std::move(*layout);
}

// Writes the trace of `run` to `path`; a trace that cannot be opened or written says why.
std::expected<void, Failure> write_trace(std::string_view path, const korvo_sim::LayoutRun& run) {
  const auto failed = [path] {
    return system_failure("run: cannot write the trace to " + echoed_text(path) + ": " +
                          std::strerror(errno));
  };
  errno = 0;
  std::ofstream file{std::string(path)};
  if (!file) {
    return failed();
  }
  write_exchange_trace(file, run);
  file.close();
  if (!file) {
    return failed();
  }
  return {};
}

std::string summary(const korvo_runtime::HostLayout& layout, const korvo_sim::LayoutRun& run,
                    bool split) {
  return "ran " + std::to_string(run.programs.size()) + (split ? " split" : " complete") +
         " programs for " + std::to_string(layout.inputs.size()) + " input and " +
         std::to_string(layout.outputs.size()) + " output transfers, no conflicts\n" +
         "verified: " + std::to_string(run.input_bytes) + " bytes in, " +
         std::to_string(run.output_bytes) + " bytes out, " +
         std::to_string(run.log.packets.size()) + " packets\n";
}

}  // namespace

CommandResult run_run(std::span<const std::string_view> args) {
  const auto arguments = parse_arguments("run", args, {.options = OPTIONS, .flags = FLAGS});
  if (!arguments) {
    return std::unexpected(arguments.error());
  }
  if (arguments->operands.size() != 1) {
    return bad_input("run: give exactly one graph file, e.g. run graph.json");
  }
  std::uint64_t seed = DEFAULT_SEED;
  if (const auto text = arguments->option("--seed")) {
    const auto number = parse_number_for<std::uint64_t>("run: --seed", *text);
    if (!number) {
      return std::unexpected(number.error());
    }
    seed = *number;
  }
  const std::string& path = arguments->operands.front();
  const auto graph = korvo_graph_file::read_graph_file(path);
  if (!graph) {
    return bad_input(echoed_text(path) + ": " +
                     korvo_graph_file::graph_file_error_text(graph.error()));
  }
  const auto layout = layout_for(*graph, *arguments);
  if (!layout) {
    return std::unexpected(layout.error());
  }
  const bool split = arguments->flag("--split");
  const auto inputs = korvo_sim::seeded_tensors(graph->host_inputs, seed);
  // Another stream of the same seed, so that no output starts with an input's bytes.
  const auto outputs = korvo_sim::seeded_tensors(graph->host_outputs, ~seed);
  const auto run = korvo_sim::run_host_layout(*graph, *layout, inputs, outputs, {.split = split});
  if (!run) {
    return system_failure("run: " + whole_echo(one_line(run.error().message)));
  }
  if (const auto trace = arguments->option("--trace")) {
    if (const auto written = write_trace(*trace, *run); !written) {
      return std::unexpected(written.error());
    }
  }
  if (!run->verified()) {
    std::string report;
    for (const korvo_sim::LayoutConflict& conflict : run->conflicts) {
      report += (report.empty() ? "" : "; ") + korvo_sim::conflict_text(*graph, conflict);
    }
    if (run->mismatch) {
      report +=
          (report.empty() ? "" : "; ") + one_line(korvo_sim::mismatch_text(*graph, *run->mismatch));
    }
    return system_failure("run: " + whole_echo(report));
  }
  return summary(*layout, *run, split);
}

}  // namespace korvo_hostx
