/*
 * Runs run_scenarios on small constant tables and checks the exit status, the output and the error
 * text. run_table captures both streams as strings, and helpers split them into lines and names.
 * Scenarios take no arguments, so they tell the tests what happened through globals: counters, an
 * order of execution and a number in flight. The tests share these globals, so a test resets the
 * ones it reads before it starts a run.
 */
#include "korvo_check/runner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace korvo_check {
namespace {

using namespace std::chrono_literals;

struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

// Both streams are local to the call, so each result holds the text of one run and nothing from
// the run before.
Finished run_table(std::span<const Scenario> table, std::vector<std::string_view> args) {
  std::ostringstream out;
  std::ostringstream err;
  Finished result;
  result.status = run_scenarios("korvo-selfcheck", args, table, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// getline drops the line ends and adds no empty line after a final newline: `a\n\nb\n` gives `a`,
// an empty string and `b`.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::string last_line(const std::string& text) {
  const std::vector<std::string> lines = lines_of(text);
  // Empty text gives no lines, and back() on an empty vector is undefined.
  return lines.empty() ? std::string() : lines.back();
}

// The names on the report's `test NAME ... ` lines, in report order.
std::vector<std::string> reported_names(const std::string& text) {
  std::vector<std::string> names;
  for (const std::string& line : lines_of(text)) {
    if (line.starts_with("test ")) {
      // The prefix is 5 characters long. In `test recorded::a ... ok` the separator stands at 16,
      // so the name is the 16 - 5 = 11 characters from position 5.
      names.push_back(line.substr(5, line.find(" ... ") - 5));
    }
  }
  return names;
}

// ---- A table with every kind of outcome.

std::atomic<int> steps_after_a_failed_check{0};

struct TileMemoryError {
  std::string message() const { return "tile memory is full"; }
};

Outcome slow_pass() {
  // Finishes last when the scenarios run at once, so the report must wait for it.
  std::this_thread::sleep_for(50ms);
  return {};
}

Outcome truth_check_fails() {
  const std::uint32_t phases = 3;
  KORVO_CHECK(phases > 5);
  // Reached only if the failed check lets the function go on; the test expects the counter to stay
  // 0.
  ++steps_after_a_failed_check;
  return {};
}

Outcome equality_check_fails() {
  const std::uint64_t sum = 4032;
  KORVO_CHECK_EQ(sum, std::uint64_t{4096});
  ++steps_after_a_failed_check;
  return {};
}

Outcome error_result_fails() {
  const std::expected<int, TileMemoryError> placed = std::unexpected(TileMemoryError{});
  KORVO_CHECK_OK(placed);
  ++steps_after_a_failed_check;
  return {};
}

Outcome throws() {
  // Leaves the scenario without an Outcome, so the failure in the report has to be made by
  // run_scenario from what().
  throw std::runtime_error("no tile program");
}

Outcome pass() {
  return {};
}

// Two of these pass and four fail. The slow one stands first, so with several workers the outcomes
// after it are ready early and have to be held back.
constexpr Scenario kMixed[] = {
    {"mixed::slow_pass", slow_pass},
    {"mixed::truth_check_fails", truth_check_fails},
    {"mixed::equality_check_fails", equality_check_fails},
    {"mixed::error_result_fails", error_result_fails},
    {"mixed::throws", throws},
    {"mixed::pass", pass},
};

TEST(Runner, RunsEveryScenarioWhateverFailsAndCountsThem) {
  steps_after_a_failed_check = 0;
  const Finished result = run_table(kMixed, {"--test-threads", "1"});
  EXPECT_EQ(result.status, EXIT_SOME_FAILED);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(steps_after_a_failed_check, 0) << "a failed check did not stop its scenario";

  const std::vector<std::string> lines = lines_of(result.out);
  // An assertion that ends the test, because the copy of the first six lines would otherwise read
  // past the end of a shorter report.
  ASSERT_GE(lines.size(), 6u) << result.out;
  const std::vector<std::string> head(lines.begin(), lines.begin() + 6);
  EXPECT_EQ(head, (std::vector<std::string>{
                      "test mixed::slow_pass ... ok",
                      "test mixed::truth_check_fails ... FAILED",
                      "test mixed::equality_check_fails ... FAILED",
                      "test mixed::error_result_fails ... FAILED",
                      "test mixed::throws ... FAILED",
                      "test mixed::pass ... ok",
                  }));
  EXPECT_EQ(lines.back(), "result: 2 passed, 4 failed");

  // Each failure's message, under its name, in table order.
  const std::string expected_messages[] = {
      "---- mixed::truth_check_fails ----\ncheck failed: phases > 5\n  at runner_test.cpp:",
      "---- mixed::equality_check_fails ----\ncheck failed: sum == std::uint64_t{4096}\n"
      "  left:  4032\n  right: 4096\n  at runner_test.cpp:",
      "---- mixed::error_result_fails ----\ncheck failed: placed holds an error: tile memory is full\n",
      "---- mixed::throws ----\nthe scenario threw an exception: no tile program\n",
  };
  // The search position moves to each match, so a message that stands only before the previous one
  // is not found. After a miss it stays where it was, and the remaining messages are still looked
  // for.
  std::size_t from = 0;
  for (const std::string& expected : expected_messages) {
    const std::size_t at = result.out.find(expected, from);
    EXPECT_NE(at, std::string::npos) << "missing or out of order:\n"
                                     << expected << "\nin:\n"
                                     << result.out;
    from = at == std::string::npos ? from : at;
  }
  // Passed scenarios must get no section of their own among the failures.
  EXPECT_EQ(result.out.find("---- mixed::pass"), std::string::npos);
  EXPECT_EQ(result.out.find("---- mixed::slow_pass"), std::string::npos);
}

// With four workers slow_pass ends well after the quick scenarios, yet the whole text must equal
// that of the run on one thread. The two runs also cover both spellings of the option, with a
// space and with `=`.
TEST(Runner, ReportIsTheSameOnOneThreadAndOnFour) {
  const Finished one = run_table(kMixed, {"--test-threads", "1"});
  const Finished four = run_table(kMixed, {"--test-threads=4"});
  EXPECT_EQ(four.status, EXIT_SOME_FAILED);
  EXPECT_EQ(four.out, one.out);
}

TEST(Runner, AllPassedExitsZero) {
  // The table itself is cut down to mixed::pass. Nothing is filtered out of it, so the summary has
  // no skipped part.
  const Finished result = run_table(std::span(kMixed).last(1), {});
  EXPECT_EQ(result.status, EXIT_ALL_PASSED);
  EXPECT_EQ(result.out, "test mixed::pass ... ok\n\nresult: 1 passed, 0 failed\n");
}

// ---- Threads: one runs the scenarios one after the other in table order; more run them at
// once.

std::mutex order_mutex;
// This vector and the two counters below are guarded by `order_mutex` while scenarios run. The
// test touches them without it before the run starts and after run_scenarios has returned, when
// the workers are joined.
std::vector<int> order;
int in_flight = 0;
int most_in_flight = 0;

// The number is a template argument because a scenario receives none at run time; each
// instantiation is a separate function that records its own number.
template <int Index>
Outcome recorded() {
  {
    const std::lock_guard lock(order_mutex);
    order.push_back(Index);
    // Raised on entry and lowered at the end, so the peak goes above 1 as soon as two scenarios
    // overlap.
    most_in_flight = std::max(most_in_flight, ++in_flight);
  }
  // Sleeps without the lock. Holding it would keep other scenarios from entering and hide an
  // overlap.
  std::this_thread::sleep_for(5ms);
  const std::lock_guard lock(order_mutex);
  --in_flight;
  return {};
}

constexpr Scenario kRecorded[] = {
    {"recorded::a", recorded<0>},
    {"recorded::b", recorded<1>},
    {"recorded::c", recorded<2>},
    {"recorded::d", recorded<3>},
};

TEST(Runner, OneThreadRunsTheScenariosOneAfterTheOtherInTableOrder) {
  order.clear();
  in_flight = 0;
  most_in_flight = 0;
  const Finished result = run_table(kRecorded, {"--test-threads", "1"});
  EXPECT_EQ(result.status, EXIT_ALL_PASSED);
  // Start order alone would not prove that the scenarios ran one by one, so the peak is checked as
  // well.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(most_in_flight, 1);
}

// Passes only while the other scenario of its table runs at the same time.
std::atomic<int> arrived{0};
Outcome meets_the_other() {
  ++arrived;
  // The time limit turns a missing partner into a failed check instead of a run that hangs.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (arrived < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  KORVO_CHECK(arrived >= 2);
  return {};
}

constexpr Scenario kRendezvous[] = {
    {"rendezvous::first", meets_the_other},
    {"rendezvous::second", meets_the_other},
};

TEST(Runner, SeveralThreadsRunTheScenariosAtOnce) {
  // Four threads for two scenarios: the scheduler starts min(4, 2) = 2 workers, enough for both to
  // meet.
  std::vector<std::vector<std::string_view>> runs = {{"--test-threads", "4"}};
  // With one hardware thread the default would run the scenarios in turn, and the first would wait
  // in vain for the second.
  if (std::thread::hardware_concurrency() >= 2) {
    runs.push_back({});  // the default: one thread per hardware thread
  }
  for (const auto& args : runs) {
    // A 2 left from the previous run would let each scenario pass without meeting the other.
    arrived = 0;
    const Finished result = run_table(kRendezvous, args);
    EXPECT_EQ(result.status, EXIT_ALL_PASSED) << result.out;
  }
}

// ---- Selection.

std::atomic<int> runs{0};
Outcome counted() {
  ++runs;
  return {};
}

// `layout` stands in the first two names and `pages` in the first and third, so the filters below
// select groups that overlap.
constexpr Scenario kNamed[] = {
    {"layout::pages_large_bindings", counted},
    {"layout::endpoints", counted},
    {"programs::pages_of_packets", counted},
};

// `ran` lists the expected names in table order; its size is also the number of calls expected.
struct SelectionCase {
  std::vector<std::string_view> args;
  std::vector<std::string> ran;
  std::string summary;
};

TEST(Runner, FiltersExactAndSkipSelectTheScenarios) {
  const std::string pages = "layout::pages_large_bindings";
  const std::string endpoints = "layout::endpoints";
  const std::string packets = "programs::pages_of_packets";
  // Several filters add up: `endpoints` takes the second name and `programs::` the third, so 2
  // pass and 1 is skipped. A skip wins over a filter: `pages` selects the first and third names,
  // and `--skip programs` removes the third. `--exact` holds for skips too, so `--skip layout`
  // then equals no name and removes nothing, while `--skip layout::endpoints` removes one.
  const SelectionCase cases[] = {
      {{}, {pages, endpoints, packets}, "result: 3 passed, 0 failed"},
      {{"pages"}, {pages, packets}, "result: 2 passed, 0 failed, 1 skipped"},
      {{"endpoints", "programs::"}, {endpoints, packets}, "result: 2 passed, 0 failed, 1 skipped"},
      {{"--exact", "layout::endpoints", "programs::pages_of_packets"},
       {endpoints, packets},
       "result: 2 passed, 0 failed, 1 skipped"},
      {{"--skip", "layout"}, {packets}, "result: 1 passed, 0 failed, 2 skipped"},
      {{"--skip", "endpoints", "--skip=programs"},
       {pages},
       "result: 1 passed, 0 failed, 2 skipped"},
      {{"pages", "--skip", "programs"}, {pages}, "result: 1 passed, 0 failed, 2 skipped"},
      {{"--exact", "--skip", "layout"}, {pages, endpoints, packets}, "result: 3 passed, 0 failed"},
      {{"--exact", "--skip", "layout::endpoints"},
       {pages, packets},
       "result: 2 passed, 0 failed, 1 skipped"},
  };
  for (const SelectionCase& c : cases) {
    std::string label;
    for (std::string_view arg : c.args) {
      label += std::string(arg) + ' ';
    }
    // Adds the arguments to any failure message, since all cases fail at the same source lines.
    SCOPED_TRACE(label);
    runs = 0;
    const Finished result = run_table(kNamed, c.args);
    EXPECT_EQ(result.status, EXIT_ALL_PASSED);
    EXPECT_EQ(reported_names(result.out), c.ran);
    // Counts real calls, so a scenario that ran without being reported, or was reported without
    // running, shows up here.
    EXPECT_EQ(runs, static_cast<int>(c.ran.size()));
    EXPECT_EQ(last_line(result.out), c.summary);
  }
}

TEST(Runner, FiltersThatSelectNoScenarioFail) {
  // `tiles` is part of no name, and `pages` is part of two but equals none under `--exact`. The
  // `--list` case shows that the check for an empty selection comes before listing, so it fails
  // instead of printing nothing.
  const std::vector<std::string_view> selecting_nothing[] = {
      {"tiles"}, {"--exact", "pages"}, {"--skip", ""}, {"--list", "zzz"}};
  for (const std::vector<std::string_view>& args : selecting_nothing) {
    SCOPED_TRACE(args.back());
    runs = 0;
    const Finished result = run_table(kNamed, args);
    EXPECT_EQ(result.status, EXIT_SOME_FAILED);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "error: no scenario matched the filters, so none ran (--list shows the names)\n");
    EXPECT_EQ(runs, 0);
  }
}

// A stream whose every write fails, as standard output does on a full disk.
class FullDevice : public std::streambuf {
 protected:
  // The buffer never gets a put area, so each character written ends up here, and the end-of-file
  // result makes the stream record an error.
  int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(Runner, AReportThatCannotBeWrittenFails) {
  // On a working stream all three end with the status for a pass, so the failure can come only
  // from the check of the stream after the flush.
  const std::vector<std::string_view> runs_that_write[] = {{}, {"--list"}, {"--help"}};
  for (const std::vector<std::string_view>& args : runs_that_write) {
    SCOPED_TRACE(args.empty() ? "run" : args.front());
    FullDevice device;
    std::ostream out(&device);
    std::ostringstream err;
    EXPECT_EQ(run_scenarios("korvo-selfcheck", args, kNamed, out, err), EXIT_SOME_FAILED);
    EXPECT_EQ(err.str(), "error: the report could not be written\n");
  }
}

TEST(Runner, ListPrintsTheSelectedNamesAndRunsNothing) {
  runs = 0;
  const Finished all = run_table(kNamed, {"--list"});
  EXPECT_EQ(all.status, EXIT_ALL_PASSED);
  EXPECT_EQ(all.out,
            "layout::pages_large_bindings\nlayout::endpoints\nprograms::pages_of_packets\n");
  // `layout` selects two names and the skip removes `layout::endpoints`. A listing has no summary,
  // so what was left out is not mentioned.
  const Finished some = run_table(kNamed, {"--list", "layout", "--skip", "endpoints"});
  EXPECT_EQ(some.out, "layout::pages_large_bindings\n");
  // Covers both listings, as the counter is not reset between them.
  EXPECT_EQ(runs, 0);
}

TEST(Runner, HelpPrintsTheUsageAndRunsNothing) {
  runs = 0;
  const Finished result = run_table(kNamed, {"--help"});
  EXPECT_EQ(result.status, EXIT_ALL_PASSED);
  // Only the first line and one option are pinned, so the rest of the usage text can change
  // without breaking this test.
  EXPECT_TRUE(result.out.starts_with("usage: korvo-selfcheck [OPTIONS] [FILTER...]\n"))
      << result.out;
  EXPECT_NE(result.out.find("--test-threads N"), std::string::npos);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(runs, 0);
}

struct UsageCase {
  std::vector<std::string_view> args;
  std::string first_line;
};

TEST(Runner, UsageErrorsSayWhatIsWrongAndExitTwo) {
  // Options are recognised after a filter too, as `layout -x` shows. A thread count must be a
  // number as a whole word: `4x` is refused although it starts with a digit, and so are 0, a
  // negative number and one too large to hold. A newline inside an argument is expected back as a
  // backslash and an `n`, which keeps the error on a single line.
  const UsageCase cases[] = {
      {{"--frobnicate"}, "error: unknown option '--frobnicate'"},
      {{"layout", "-x"}, "error: unknown option '-x'"},
      {{"--skip"}, "error: option --skip needs a value"},
      {{"--test-threads"}, "error: option --test-threads needs a value"},
      {{"--test-threads", "0"}, "error: --test-threads needs a positive whole number, not '0'"},
      {{"--test-threads", "four"},
       "error: --test-threads needs a positive whole number, not 'four'"},
      {{"--test-threads=-1"}, "error: --test-threads needs a positive whole number, not '-1'"},
      {{"--test-threads", "4x"}, "error: --test-threads needs a positive whole number, not '4x'"},
      {{"--test-threads", "99999999999999999999999"},
       "error: --test-threads needs a positive whole number, not '99999999999999999999999'"},
      {{"--list="}, "error: unknown option '--list='"},
      {{"--test-threads", "1", "--test-threads=2"}, "error: option --test-threads is given twice"},
      {{"--test-threads", "512\n"},
       "error: --test-threads needs a positive whole number, not '512\\n'"},
      {{"--x\nerror: forged"}, "error: unknown option '--x\\nerror: forged'"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.first_line);
    runs = 0;
    const Finished result = run_table(kNamed, c.args);
    EXPECT_EQ(result.status, EXIT_USAGE_ERROR);
    EXPECT_EQ(result.out, "");
    const std::vector<std::string> lines = lines_of(result.err);
    // Stops the test before lines[1] is read from a shorter text.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], c.first_line);
    EXPECT_EQ(lines[1], "usage: korvo-selfcheck [OPTIONS] [FILTER...]");
    // The arguments are parsed before the table is looked at, so no scenario may have run.
    EXPECT_EQ(runs, 0);
  }
}

}  // namespace
}  // namespace korvo_check
