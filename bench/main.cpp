#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench_registry.hpp"
#include "ratio_report.hpp"

// Runs every case next to its baseline and ends with the table of ratios, also written to the
// file named by --ratio_table=FILE. Exits with 1 when a measured target is missed.
int main(int argc, char** argv) {
  // Every output vector of 64 KiB or more gets fresh pages from the system, whatever sizes ran
  // before: without a fixed threshold the allocator raises it after each free and small and
  // large runs would write into memory of different kinds.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);
  constexpr const char* TABLE_FLAG = "--ratio_table=";
  std::string table_path;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], TABLE_FLAG, std::strlen(TABLE_FLAG)) == 0) {
      table_path = argv[i] + std::strlen(TABLE_FLAG);
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
    return 2;
  }
  korvo_bench::register_plan_benchmarks();
  korvo_bench::register_packet_words_benchmarks();
  korvo_bench::register_program_benchmarks();
  korvo_bench::register_layout_benchmarks();

  korvo_bench::RatioReporter reporter;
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
