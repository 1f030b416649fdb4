#include "ratio_report.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "bench_case.hpp"

namespace korvo_bench {
namespace {

struct Growth {
  std::string small;
  std::string large;
  double max_ratio;
};

std::map<std::string, double>& baseline_targets() {
  static std::map<std::string, double> targets;
  return targets;
}

std::vector<Growth>& growth_targets() {
  static std::vector<Growth> targets;
  return targets;
}

// A number with a fixed count of decimals, without streams' sticky flags.
std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string pad(std::string text, std::size_t width) {
  if (text.size() < width) {
    text.append(width - text.size(), ' ');
  }
  return text;
}

}  // namespace

void set_baseline_target(const std::string& case_name, double max_ratio) {
  baseline_targets()[case_name] = max_ratio;
}

void set_growth_target(const std::string& small, const std::string& large, double max_ratio) {
  growth_targets().push_back({small, large, max_ratio});
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    const bool best_of_repetitions =
        run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
    const bool single_run = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
    if (run.error_occurred) {
      failures_.push_back(run.run_name.function_name + ": " + run.error_message);
      continue;
    }
    if (!(best_of_repetitions || single_run)) {
      continue;
    }
    const auto records = run.counters.find("records");
    const auto items = run.counters.find("items");
    if (records == run.counters.end() || items == run.counters.end()) {
      continue;
    }
    const double seconds =
        run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    const std::string& name = run.run_name.function_name;
    if (!best_.contains(name)) {
      order_.push_back(name);
    }
    best_[name] = Best{.records = records->second.value,
                       .seconds_per_record = seconds / records->second.value,
                       .seconds_per_item = seconds / items->second.value};
  }
  ConsoleReporter::ReportRuns(runs);
}

bool RatioReporter::write_table(std::ostream& out) const {
  bool all_met = true;
  const auto verdict = [&all_met](double ratio, double max_ratio) -> std::string {
    if (max_ratio <= 0) {
      return "";
    }
    const bool met = ratio <= max_ratio;
    all_met = all_met && met;
    return std::string(met ? "met" : "MISSED") + " (<= " + fixed(max_ratio, 2) + ")";
  };
  out << pad("case", 46) << pad("records", 11) << pad("ns/record", 11) << pad("baseline", 10)
      << pad("ratio", 7) << "target\n";
  for (const std::string& name : order_) {
    const auto baseline = best_.find(baseline_name(name));
    if (baseline == best_.end()) {
      continue;
    }
    const Best& measured = best_.at(name);
    const double ratio = measured.seconds_per_record / baseline->second.seconds_per_record;
    const auto target = baseline_targets().find(name);
    out << pad(name, 46) << pad(fixed(measured.records, 0), 11)
        << pad(fixed(measured.seconds_per_record * 1e9, 3), 11)
        << pad(fixed(baseline->second.seconds_per_record * 1e9, 3), 10) << pad(fixed(ratio, 2), 7)
        << verdict(ratio, target == baseline_targets().end() ? 0 : target->second) << '\n';
  }
  for (const Growth& growth : growth_targets()) {
    const auto small = best_.find(growth.small);
    const auto large = best_.find(growth.large);
    if (small == best_.end() || large == best_.end()) {
      continue;
    }
    const double ratio = large->second.seconds_per_item / small->second.seconds_per_item;
    out << "time per slice, " << growth.large << " over " << growth.small << ": " << fixed(ratio, 2)
        << ' ' << verdict(ratio, growth.max_ratio) << '\n';
  }
  for (const std::string& failure : failures_) {
    out << "FAILED " << failure << '\n';
  }
  return all_met && failures_.empty();
}

}  // namespace korvo_bench
