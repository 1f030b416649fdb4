#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace korvo_bench {

// The bounds of one case; 0 means none. `baseline` and `limit` bound its time per record as a
// multiple of theirs, `peak` the bytes it holds allocated at once as a multiple of its output's.
struct Targets {
  double baseline = 0;
  double limit = 0;
  double peak = 0;
};

// Cases that lay out or stage on several threads have "threads" in their name. They run on
// their own, with --parallel, on eight cores, but those with "allthreads" in their name, which
// run with --wide on every core; every other case runs without either, on one core.
enum class RunCores : std::uint8_t { One, Eight, All };
void set_run_cores(RunCores cores);
[[nodiscard]] bool selected_for_this_run(const std::string& case_name);

void set_targets(const std::string& case_name, Targets targets);
// The bound of the time per item of `large` as a multiple of that of `small`.
void set_growth_target(const std::string& small, const std::string& large, double max_ratio);

// The names under which the baseline and the limit of a case are registered.
std::string baseline_name(const std::string& case_name);
std::string limit_name(const std::string& case_name);

// Shows the runs as the console reporter does and keeps, for every case, the best time per
// record and per item, from which it writes the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // A table that is not `judged` shows the ratios without the targets.
  explicit RatioReporter(bool judged) : judged_(judged) {}

  void ReportRuns(const std::vector<Run>& runs) override;

  // One line per case with a baseline, one per growth target, one per case that failed on its
  // input; returns whether no case failed and, when judged, every target with its measurements
  // was met.
  bool write_table(std::ostream& out) const;

 private:
  struct Best {
    double records = 0;
    double seconds_per_record = 0;
    double seconds_per_item = 0;
    double peak_per_byte = 0;
  };
  bool judged_;
  std::vector<std::string> order_;
  std::vector<std::string> failures_;
  std::map<std::string, Best> best_;
};

}  // namespace korvo_bench
