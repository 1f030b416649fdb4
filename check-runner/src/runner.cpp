/*
 * Turns command-line arguments and a scenario table into a report and an exit status. The
 * arguments are parsed first, and a refused command line ends the run before any scenario is
 * touched. Otherwise the options choose between usage text, a list of names and a real run, whose
 * outcomes flow from the scheduler into one report. The output stream is checked last, so its
 * failure overrides whatever status the run had earned.
 */
#include "korvo_check/runner.hpp"

#include <algorithm>
#include <iostream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "file_name.hpp"
#include "options.hpp"
#include "report.hpp"
#include "scheduler.hpp"
#include "selection.hpp"

namespace korvo_check {
namespace {

int run_with_options(std::string_view program, const detail::Options& options,
                     std::span<const Scenario> table, std::ostream& out, std::ostream& err) {
  if (options.help) {
    out << detail::usage(program);
    return EXIT_ALL_PASSED;
  }
  std::vector<Scenario> selected;
  for (const std::size_t index : detail::select_scenarios(table, options)) {
    selected.push_back(table[index]);
  }
  // A mistyped filter selects nothing; a run of nothing must not pass.
  if (selected.empty() && !table.empty()) {
    err << "error: no scenario matched the filters, so none ran (--list shows the names)\n";
    return EXIT_SOME_FAILED;
  }
  // Comes after the selection, so the listing obeys the same filters and skips as a run.
  if (options.list) {
    for (const Scenario& scenario : selected) {
      out << scenario.name << '\n';
    }
    return EXIT_ALL_PASSED;
  }
  std::size_t threads = options.threads;
  if (threads == 0) {
    // hardware_concurrency() may return 0 when the count is unknown; the floor of 1 keeps a usable
    // thread count.
    threads = std::max(1u, std::thread::hardware_concurrency());
  }
  detail::Report report(out, table.size() - selected.size());
  // Outcomes arrive on this thread in order, so the report needs no lock; `index` counts within
  // `selected`, not `table`.
  detail::run_in_order(selected, threads, [&](std::size_t index, const Outcome& outcome) {
    report.add(selected[index].name, outcome);
  });
  report.finish();
  return report.any_failed() ? EXIT_SOME_FAILED : EXIT_ALL_PASSED;
}

}  // namespace

int run_scenarios(std::string_view program, std::span<const std::string_view> args,
                  std::span<const Scenario> table, std::ostream& out, std::ostream& err) {
  const auto options = detail::parse_options(args);
  if (!options) {
    err << "error: " << options.error().message << '\n' << detail::usage(program);
    return EXIT_USAGE_ERROR;
  }
  const int status = run_with_options(program, *options, table, out, err);
  // A report that did not reach its reader is no pass.
  out.flush();
  if (!out) {
    err << "error: the report could not be written\n";
    return EXIT_SOME_FAILED;
  }
  return status;
}

int run_main(int argc, const char* const* argv, std::span<const Scenario> table) {
  // argc may be 0, and then argv[0] is null, hence the fixed name.
  const std::string_view program =
      detail::file_name(argc > 0 && argv[0] != nullptr ? argv[0] : "korvo-selfcheck");
  std::vector<std::string_view> args;
  for (int index = 1; index < argc; ++index) {
    args.emplace_back(argv[index]);
  }
  // A scenario that runs out of memory fails alone; anywhere else it ends the run with a line.
  try {
    return run_scenarios(program, args, table, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "error: out of memory\n";
    return EXIT_SOME_FAILED;
  }
}

}  // namespace korvo_check
