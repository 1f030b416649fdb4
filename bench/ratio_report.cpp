/*
 * Collects the targets and run mode that registration sets, then turns the finished benchmark runs
 * into a table of time ratios with verdicts. Targets, growth pairs and the run mode live in
 * function-local statics, so they are built on first use and need no lock only while one thread
 * touches them. RatioReporter keeps one measurement per benchmark name while the runs are
 * reported, and write_table joins a case to its baseline and limit purely by name. Run mode must
 * therefore be set before cases register, and the table written after the runs.
 */
#include "ratio_report.hpp"

#include <cstdio>
#include <string>
#include <utility>

namespace korvo_bench {
namespace {

// Two case names and the most that the large one's time per item may be over the small one's.
struct Growth {
  std::string small;
  std::string large;
  double max_ratio;
};

std::map<std::string, Targets>& case_targets() {
  static std::map<std::string, Targets> targets;
  return targets;
}

RunCores& run_cores() {
  static RunCores cores = RunCores::One;
  return cores;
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

// Text already at or past the width is returned whole, so a long case name shifts its row rather
// than being cut.
std::string pad(std::string text, std::size_t width) {
  if (text.size() < width) {
    text.append(width - text.size(), ' ');
  }
  return text;
}

}  // namespace

void set_run_cores(RunCores cores) {
  run_cores() = cores;
}

bool selected_for_this_run(const std::string& case_name) {
  // "allthreads" contains "threads", so a name ending in "/15allthreads" sets both flags and one
  // ending in "/8threads" only the first. Each name thus belongs to exactly one mode.
  const bool threads = case_name.find("threads") != std::string::npos;
  const bool all_cores = case_name.find("allthreads") != std::string::npos;
  switch (run_cores()) {
    case RunCores::One:
      return !threads;
    case RunCores::Eight:
      return threads && !all_cores;
    case RunCores::All:
      return all_cores;
  }
  return false;
}

void set_targets(const std::string& case_name, Targets targets) {
  case_targets()[case_name] = targets;
}

void set_growth_target(const std::string& small, const std::string& large, double max_ratio) {
  growth_targets().push_back({small, large, max_ratio});
}

std::string baseline_name(const std::string& case_name) {
  return case_name + "/baseline";
}

std::string limit_name(const std::string& case_name) {
  return case_name + "/limit";
}

// Failed and skipped runs still reach the console, because the base class receives the whole batch
// after the loop.
void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    // With repetitions only the "min" aggregate counts; without them there is no aggregate, so the
    // single iteration run stands in.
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
    const auto count = [&run](const char* name) {
      const auto found = run.counters.find(name);
      return found == run.counters.end() ? 0.0 : found->second.value;
    };
    const double records = count("records");
    const double items = count("items");
    // Both are divisors below, and a missing counter reads as 0.
    if (records == 0 || items == 0) {
      continue;
    }
    const double bytes = count("bytes");
    // The adjusted time is per iteration in the run's own unit: 250 microseconds over a multiplier
    // of 1e6 gives 0.00025 s.
    const double seconds =
        run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    const std::string& name = run.run_name.function_name;
    // Keeps rows in the order first reported, which the map alone would lose, and lists a name
    // once even if it is measured again.
    if (!best_.contains(name)) {
      order_.push_back(name);
    }
    best_[name] = Best{.records = records,
                       .seconds_per_record = seconds / records,
                       .seconds_per_item = seconds / items,
                       .peak_per_byte = bytes == 0 ? 0 : count("peak_bytes") / bytes};
  }
  ConsoleReporter::ReportRuns(runs);
}

bool RatioReporter::write_table(std::ostream& out) const {
  bool all_met = true;
  // The verdicts of one case, or of one growth line: "met (limit <= 2.00)", joined by commas.
  std::string verdicts;
  // A target of 0 means none was set and a ratio of 0 means nothing was measured; neither adds a
  // verdict nor changes the result.
  const auto judge = [this, &all_met, &verdicts](const char* what, double ratio, double max_ratio) {
    if (!judged_ || max_ratio <= 0 || ratio <= 0) {
      return;
    }
    const bool met = ratio <= max_ratio;
    all_met = all_met && met;
    verdicts += std::string(verdicts.empty() ? "" : ", ") + (met ? "met" : "MISSED") + " (" +
                what + " <= " + fixed(max_ratio, 2) + ")";
  };
  const auto ratio_text = [](double ratio) { return ratio > 0 ? fixed(ratio, 2) : "-"; };
  out << pad("case", 50) << pad("records", 10) << pad("ns/item", 9) << pad("ns/rec", 8)
      << pad("baseline", 9) << pad("ratio", 7) << pad("limit", 7) << pad("ratio", 7)
      << pad("peak", 6) << "targets\n";
  for (const std::string& name : order_) {
    // Baselines and limits are in the order list too, but "x/baseline" finds no
    // "x/baseline/baseline" and so gets no row of its own.
    const auto baseline = best_.find(baseline_name(name));
    if (baseline == best_.end()) {
      continue;
    }
    const Best& measured = best_.at(name);
    const auto limit = best_.find(limit_name(name));
    // At 2.4 ns per record against a baseline of 2.0 the ratio is 1.20, which meets a target of
    // 1.30.
    const double baseline_ratio = measured.seconds_per_record / baseline->second.seconds_per_record;
    const double limit_ratio = limit == best_.end()
                                   ? 0
                                   : measured.seconds_per_record / limit->second.seconds_per_record;
    const auto target = case_targets().find(name);
    const Targets targets = target == case_targets().end() ? Targets{} : target->second;
    verdicts.clear();
    judge("baseline", baseline_ratio, targets.baseline);
    judge("limit", limit_ratio, targets.limit);
    judge("peak", measured.peak_per_byte, targets.peak);
    out << pad(name, 50) << pad(fixed(measured.records, 0), 10)
        << pad(fixed(measured.seconds_per_item * 1e9, 2), 9)
        << pad(fixed(measured.seconds_per_record * 1e9, 2), 8)
        << pad(fixed(baseline->second.seconds_per_record * 1e9, 2), 9)
        << pad(ratio_text(baseline_ratio), 7)
        << pad(limit == best_.end() ? "-" : fixed(limit->second.seconds_per_record * 1e9, 2), 7)
        << pad(ratio_text(limit_ratio), 7) << pad(ratio_text(measured.peak_per_byte), 6)
        << verdicts << '\n';
  }
  for (const Growth& growth : growth_targets()) {
    const auto small = best_.find(growth.small);
    const auto large = best_.find(growth.large);
    if (small == best_.end() || large == best_.end()) {
      continue;
    }
    const double ratio = large->second.seconds_per_item / small->second.seconds_per_item;
    verdicts.clear();
    judge("growth", ratio, growth.max_ratio);
    out << "time per item, " << growth.large << " over " << growth.small << ": "
        << fixed(ratio, 2) << ' ' << verdicts << '\n';
  }
  for (const std::string& failure : failures_) {
    out << "FAILED " << failure << '\n';
  }
  // Failures count even when targets are not judged.
  return all_met && failures_.empty();
}

}  // namespace korvo_bench
