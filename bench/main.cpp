#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_registry.hpp"
#include "counting_allocator.hpp"
#include "ratio_report.hpp"

// Runs every case next to its baseline and limit and ends with the table of ratios, also written
// to the file named by --ratio_table=FILE. Exits with 1 when a measured target is missed.
//
// By default the allocator keeps its own settings and reuses the memory of the calls before, as
// in a runtime that lays out graph after graph; the targets are judged on this table. With
// --fresh_pages every vector of 64 KiB or more gets fresh pages from the system, whose first
// touch then dominates large outputs; that table shows the ratios without judging them. With
// --parallel only the cases that run on eight threads run, with --wide those on every core
// ("allthreads"), and without either all others.
// --unjudged shows no targets: the exit status then says only whether every case ran.
int main(int argc, char** argv) {
  constexpr std::string_view TABLE_FLAG = "--ratio_table=";
  constexpr std::string_view FRESH_FLAG = "--fresh_pages";
  std::string table_path;
  constexpr std::string_view PARALLEL_FLAG = "--parallel";
  constexpr std::string_view WIDE_FLAG = "--wide";
  constexpr std::string_view UNJUDGED_FLAG = "--unjudged";
  bool fresh_pages = false;
  bool unjudged = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(TABLE_FLAG)) {
      table_path = arg.substr(TABLE_FLAG.size());
    } else if (arg == FRESH_FLAG) {
      fresh_pages = true;
    } else if (arg == UNJUDGED_FLAG) {
      unjudged = true;
    } else if (arg == PARALLEL_FLAG) {
      korvo_bench::set_run_cores(korvo_bench::RunCores::Eight);
    } else if (arg == WIDE_FLAG) {
      korvo_bench::set_run_cores(korvo_bench::RunCores::All);
    } else {
      args.push_back(argv[i]);
    }
  }
  if (fresh_pages) {
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
  }
  // Only the call a case measures its peak memory on is counted.
  korvo_testing::set_allocation_counting(false);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
    return 2;
  }
  korvo_bench::register_plan_benchmarks();
  korvo_bench::register_packet_words_benchmarks();
  korvo_bench::register_program_benchmarks();
  korvo_bench::register_layout_benchmarks();
  korvo_bench::register_staging_benchmarks();
  korvo_bench::register_sim_benchmarks();
  korvo_bench::register_session_benchmarks();

  korvo_bench::RatioReporter reporter(!fresh_pages && !unjudged);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::cout << '\n';
  const bool met = reporter.write_table(std::cout);
  if (!table_path.empty()) {
    std::ofstream table(table_path);
    reporter.write_table(table);
  }
  return met ? 0 : 1;
}
