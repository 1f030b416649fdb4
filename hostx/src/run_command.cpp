/*
 * Runs a graph's layout in the model and returns a summary if the run verifies, or a failure if
 * not. run_run goes from arguments to inputs, then the run, the trace and the verdict, and the
 * first step that fails ends it. A refused layout or a stopped run therefore leaves no trace,
 * while a run that finishes unverified still does.
 */
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.hpp"
#include "commands.hpp"
#include "exchange_trace.hpp"
#include "korvo_exchange/echo_text.hpp"
#include "layout_run.hpp"

namespace korvo_hostx {
namespace {

using korvo_exchange::echoed_text;

constexpr std::array<std::string_view, 3> OPTIONS = {"--layout", "--seed", "--trace"};
constexpr std::array<std::string_view, 1> FLAGS = {"--split"};

// Writes the trace of `run` to `path`; a trace that cannot be opened or written says why.
std::expected<void, Failure> write_trace(std::string_view path, const korvo_sim::LayoutRun& run) {
  const auto failed = [path] {
    return system_failure("run: cannot write the trace to " + echoed_text(path) + ": " +
                          std::strerror(errno));
  };
  // Cleared so that an error left by an earlier call is not given as the reason.
  errno = 0;
  std::ofstream file{std::string(path)};
  if (!file) {
    return failed();
  }
  write_exchange_trace(file, run);
  // Closing flushes the buffer, so a late write error shows here. Errors from write_exchange_trace
  // stick to the stream and are caught by the same test.
  file.close();
  if (!file) {
    return failed();
  }
  return {};
}

// "no conflicts" and "verified" are fixed words, not tested here, so call this only once
// run.verified() holds.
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
  const auto inputs = run_inputs("run", *arguments);
  if (!inputs) {
    return std::unexpected(inputs.error());
  }
  const RunLayout& layout = inputs->layout;
  // Must come before the run and the summary, which dereferences layout.layout().
  if (layout.refusal) {
    return system_failure("run: " + layout.refusal->message, layout.refusal->notes);
  }
  const auto run = seeded_run(inputs->graph, layout, inputs->choice);
  if (!run) {
    std::vector<std::string> notes;
    // Escaped into a new list because run is const.
    for (const std::string& note : run.error().notes) {
      notes.push_back(korvo_exchange::escaped_text(note));
    }
    return system_failure("run: " + korvo_exchange::escaped_text(one_line(run.error().message)),
                          std::move(notes));
  }
  if (const auto trace = arguments->option("--trace")) {
    // A trace that cannot be written ends the command, even if the run itself verified.
    if (const auto written = write_trace(*trace, *run); !written) {
      return std::unexpected(written.error());
    }
  }
  if (!run->verified()) {
    return system_failure(
        "run: " + korvo_exchange::escaped_text(run_findings(inputs->graph, *run)));
  }
  return summary(*layout.layout(), *run, inputs->choice.split);
}

}  // namespace korvo_hostx
