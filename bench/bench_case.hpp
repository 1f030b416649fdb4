#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "counting_allocator.hpp"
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

// The baseline of a value result: `count` records from `make(i)` into a new vector sized once.
// No operation that returns its records by value can write them faster than this.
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

// The limit: the same records written into `records`, which keeps its memory from one call to
// the next, so that nothing is allocated and every page was written before.
template <class Record, class Make>
void rewrite_records(std::vector<Record>& records, std::size_t count, const Make& make) {
  records.clear();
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

// Reports the records, items and bytes of one call and the peak bytes it allocated as plain
// counts (read back by the ratio table), the items per second under `rate_name`, and the output
// bytes per second.
inline void count_output(benchmark::State& state, Output output, std::size_t peak_bytes,
                         const char* rate_name) {
  const auto items = static_cast<double>(output.items);
  state.counters["records"] = benchmark::Counter(static_cast<double>(output.records));
  state.counters["items"] = benchmark::Counter(items);
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(output.bytes));
  state.counters["peak_bytes"] = benchmark::Counter(static_cast<double>(peak_bytes));
  state.counters[rate_name] =
      benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["output_bytes_per_second"] = benchmark::Counter(
      static_cast<double>(output.bytes), benchmark::Counter::kIsIterationInvariantRate);
}

// A case without a limit of its own.
struct NoLimit {};

// Registers a case, its baseline and, unless `limit` is NoLimit, its limit.
//  - `call()` returns the operation's result (an expected); it may keep state between calls,
//    such as a result it fills again.
//  - `measure(value)` counts its output.
//  - `baseline(value)` writes as many records of the same types into new vectors with a trivial
//    loop, as a result returned by value must at least do.
//  - `limit(value)` returns what one iteration of the limit runs: the same writing into memory
//    it keeps, so that nothing is allocated (see rewrite_records). It runs once untimed first.
// The case's peak is the most bytes one call holds allocated at once, measured on a second call
// after a first one has set up whatever the case keeps. `targets` bounds the ratios.
template <class Call, class Measure, class Baseline, class Limit = NoLimit>
void register_case(const std::string& name, const char* rate_name, Targets targets,
                   const Call& call, const Measure& measure, const Baseline& baseline,
                   const Limit& limit = {}) {
  if (!selected_for_this_run(name)) {
    return;
  }
  set_targets(name, targets);
  configure(benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
    const auto first = call();
    if (!first) {
      state.SkipWithError("the operation fails on this input");
      return;
    }
    korvo_testing::reset_allocation_counts();
    korvo_testing::set_allocation_counting(true);
    const auto probe = call();
    korvo_testing::set_allocation_counting(false);
    const std::size_t peak_bytes = korvo_testing::allocation_counts().peak_bytes;
    for (auto _ : state) {
      auto result = call();
      benchmark::DoNotOptimize(result);
    }
    count_output(state, measure(*probe), peak_bytes, rate_name);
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
    count_output(state, measure(*probe), 0, rate_name);
  }));
  if constexpr (!std::is_same_v<Limit, NoLimit>) {
    configure(benchmark::RegisterBenchmark(limit_name(name).c_str(), [=](benchmark::State& state) {
      const auto probe = call();
      if (!probe) {
        state.SkipWithError("the operation fails on this input");
        return;
      }
      auto write = limit(*probe);
      // Once before it is timed, so that every page it writes was written before, even where one
      // repetition is one call.
      write();
      for (auto _ : state) {
        write();
      }
      count_output(state, measure(*probe), 0, rate_name);
    }));
  }
}

// A case whose only target, if above 0, is its time per record over its baseline's.
template <class Call, class Measure, class Baseline>
void register_case(const std::string& name, const char* rate_name, double max_ratio,
                   const Call& call, const Measure& measure, const Baseline& baseline) {
  register_case(name, rate_name, Targets{.baseline = max_ratio}, call, measure, baseline);
}

}  // namespace korvo_bench
