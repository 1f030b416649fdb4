/*
 * Turns one graph file into an HTML report on disk and a one-line verdict. run_report parses the
 * arguments, loads the inputs and runs the layout in the model unless it was refused; the gathered
 * facts then become JSON, a page and a file. A refused layout, a stopped run and an unverified run
 * still count as success, with the outcome told in the report and the verdict. Failures come from
 * bad arguments, inputs that cannot be loaded, or a report that cannot be written.
 */
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "arguments.hpp"
#include "commands.hpp"
#include "korvo_exchange/echo_text.hpp"
#include "layout_run.hpp"
#include "report/report_data.hpp"
#include "report/report_page.hpp"

namespace korvo_hostx {
namespace {

using korvo_exchange::echoed_text;

constexpr std::array<std::string_view, 3> OPTIONS = {"--layout", "--seed", "--output"};
constexpr std::array<std::string_view, 1> FLAGS = {"--split"};

// Writes the report whole or not at all: a regular file (or a new one) through a file beside
// it that takes its name once complete, so that a report that cannot be written leaves the
// one before in place; anything else (a pipe, /dev/null) directly.
std::expected<void, Failure> write_report(const std::string& path, std::string_view page) {
  // The error_code overload reports a failed lookup in the type instead of throwing. A type that
  // cannot be determined is neither of the two below, so it is written directly.
  std::error_code status;
  const auto kind = std::filesystem::status(path, status).type();
  const bool direct = kind != std::filesystem::file_type::not_found &&
                      kind != std::filesystem::file_type::regular;
  // For report.html this is report.html.partial; staying in the same directory, the rename does
  // not cross file systems.
  const std::string written = direct ? path : path + ".partial";
  std::ofstream file(written, std::ios::binary | std::ios::trunc);
  file.write(page.data(), static_cast<std::streamsize>(page.size()));
  // Closing flushes what is still buffered, so a full disk may show only now. Stream errors stick,
  // so the one test below covers open, write and close.
  file.close();
  if (!file) {
    // A direct target belongs to the caller and is not removed.
    if (!direct) {
      std::filesystem::remove(written, status);
    }
    return system_failure("report: cannot write the report to " + echoed_text(path));
  }
  if (!direct) {
    std::filesystem::rename(written, path, status);
    if (status) {
      std::filesystem::remove(written, status);
      return system_failure("report: cannot write the report to " + echoed_text(path));
    }
  }
  return {};
}

// The one line on standard output: where the report is and what it found.
std::string verdict_line(const std::string& path, const ReportFacts& facts) {
  std::string verdict;
  // The order matters: facts.run is null after a refusal, so it may be dereferenced only in the
  // later branches. There `*facts.run` tests for a result and `**facts.run` reads it.
  if (facts.refusal) {
    verdict = "the layout is refused: " + facts.refusal->message;
  } else if (!*facts.run) {
    verdict = "the run stopped: " + one_line(facts.run->error().message);
  } else if (!(*facts.run)->verified()) {
    verdict = "not verified: " + run_findings(*facts.graph, **facts.run);
  } else {
    const korvo_sim::LayoutRun& run = **facts.run;
    verdict = "verified: " + std::to_string(run.input_bytes) + " bytes in, " +
              std::to_string(run.output_bytes) + " bytes out, " +
              std::to_string(run.log.packets.size()) + " packets";
  }
  return echoed_text(path) + ": " + echoed_text(verdict, std::string::npos) + "\n";
}

}  // namespace

CommandResult run_report(std::span<const std::string_view> args) {
  // -o is the short form of --output, as compilers spell it.
  std::vector<std::string_view> spelled(args.begin(), args.end());
  for (std::string_view& arg : spelled) {
    if (arg == "-o") {
      arg = "--output";
    }
  }
  const auto arguments = parse_arguments("report", spelled, {.options = OPTIONS, .flags = FLAGS});
  if (!arguments) {
    return std::unexpected(arguments.error());
  }
  if (arguments->operands.size() != 1) {
    return bad_input("report: give exactly one graph file, e.g. report graph.json -o report.html");
  }
  const auto output = arguments->option("--output");
  if (!output) {
    return bad_input("report: give the report's file with -o REPORT.html");
  }
  const auto inputs = run_inputs("report", *arguments);
  if (!inputs) {
    return std::unexpected(inputs.error());
  }
  const std::string& path = arguments->operands.front();
  // facts holds pointers and views into inputs and arguments, so both must outlive its last use in
  // verdict_line.
  ReportFacts facts{.graph_path = path,
                    .layout_path = arguments->option("--layout"),
                    .choice = inputs->choice,
                    .graph = &inputs->graph,
                    .layout = inputs->layout.layout(),
                    .refusal = inputs->layout.refusal};
  // Declared outside the if because facts.run points into it until the end.
  std::optional<std::expected<korvo_sim::LayoutRun, korvo_sim::RunError>> run;
  if (!inputs->layout.refusal) {
    run = seeded_run(inputs->graph, inputs->layout, inputs->choice);
    facts.run = &*run;
  }
  const std::string title = "korvo-hostx report: " + path;
  if (auto written = write_report(std::string(*output), report_page(title, report_data(facts)));
      !written) {
    return std::unexpected(written.error());
  }
  return verdict_line(std::string(*output), facts);
}

}  // namespace korvo_hostx
