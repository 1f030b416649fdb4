#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace korvo_bench {

// The bound a case's time per record must stay under, as a multiple of its baseline's.
void set_baseline_target(const std::string& case_name, double max_ratio);
// The bound of the time per item of `large` as a multiple of that of `small`.
void set_growth_target(const std::string& small, const std::string& large, double max_ratio);

// Shows the runs as the console reporter does and keeps, for every case, the best time per
// record and per item, from which it writes the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;

  // One line per case with a baseline, one per growth target, one per case that failed on its
  // input; returns whether no case failed and every target with both measurements was met.
  bool write_table(std::ostream& out) const;

 private:
  struct Best {
    double records = 0;
    double seconds_per_record = 0;
    double seconds_per_item = 0;
  };
  std::vector<std::string> order_;
  std::vector<std::string> failures_;
  std::map<std::string, Best> best_;
};

}  // namespace korvo_bench
