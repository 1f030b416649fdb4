#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ratio_report.hpp"

namespace korvo_bench {

// What one call writes: the records of all its output vectors, their bytes, and the items the
// rate counter counts (chunks, words or slices).
struct Output {
  std::size_t records = 0;
  std::size_t bytes = 0;
  std::size_t items = 0;
};

// One output vector whose records are the counted items.
template <class T>
Output output_of(const std::vector<T>& records) {
  return {.records = records.size(), .bytes = records.size() * sizeof(T), .items = records.size()};
}

// The write limit of one vector: `count` records from `make(i)` into a fresh vector sized once.
// No case can write its output faster than this.
template <class Record, class Make>
void write_records(std::size_t count, const Make& make) {
  std::vector<Record> records;
  records.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    records.push_back(make(i));
  }
  benchmark::DoNotOptimize(records.data());
  benchmark::ClobberMemory();
}

// Settings every case and baseline share: wall-clock time, and the best of the repetitions.
inline benchmark::internal::Benchmark* configure(benchmark::internal::Benchmark* bench) {
  return bench->UseRealTime()
      ->Unit(benchmark::kMicrosecond)
      ->ComputeStatistics("min", [](const std::vector<double>& values) {
        double best = values.front();
        for (const double value : values) {
          best = value < best ? value : best;
        }
        return best;
      });
}

// Reports the records and items of one call as plain counts (read back by the ratio table),
// the items per second under `rate_name`, and the output bytes per second.
inline void count_output(benchmark::State& state, Output output, const char* rate_name) {
  const auto items = static_cast<double>(output.items);
  state.counters["records"] = benchmark::Counter(static_cast<double>(output.records));
  state.counters["items"] = benchmark::Counter(items);
  state.counters[rate_name] =
      benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["output_bytes_per_second"] = benchmark::Counter(
      static_cast<double>(output.bytes), benchmark::Counter::kIsIterationInvariantRate);
}

// The name under which the baseline of a case is registered.
inline std::string baseline_name(const std::string& case_name) {
  return case_name + "/baseline";
}

// Registers a case and its baseline. `call()` returns the operation's result; `measure(value)`
// counts its output; `baseline(value)` writes as many records of the same types into fresh
// vectors with a trivial loop. Both run from fresh memory in every iteration. A `max_ratio`
// above 0 is the case's target: its time per record over the baseline's.
template <class Call, class Measure, class Baseline>
void register_case(const std::string& name, const char* rate_name, double max_ratio,
                   const Call& call, const Measure& measure, const Baseline& baseline) {
  if (max_ratio > 0) {
    set_baseline_target(name, max_ratio);
  }
  configure(benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
    const auto probe = call();
    if (!probe) {
      state.SkipWithError("the operation fails on this input");
      return;
    }
    for (auto _ : state) {
      auto result = call();
      benchmark::DoNotOptimize(result);
    }
    count_output(state, measure(*probe), rate_name);
  }));
  configure(benchmark::RegisterBenchmark(baseline_name(name).c_str(), [=](benchmark::State& state) {
    const auto probe = call();
    if (!probe) {
      state.SkipWithError("the operation fails on this input");
      return;
    }
    for (auto _ : state) {
      baseline(*probe);
    }
    count_output(state, measure(*probe), rate_name);
  }));
}

}  // namespace korvo_bench
