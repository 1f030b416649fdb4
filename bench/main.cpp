#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_registry.hpp"
#include "ratio_report.hpp"

// Runs every case next to its baseline and ends with the table of ratios, also written to the
// file named by --ratio_table=FILE. Exits with 1 when a measured target is missed.
//
// By default every output vector of 64 KiB or more gets fresh pages from the system, whatever
// sizes ran before: the allocator would otherwise raise its threshold after each free, and small
// and large runs would write into memory of different kinds. With --reuse_memory the allocator
// keeps its own threshold, and vectors up to 32 MiB reuse pages already written to.
int main(int argc, char** argv) {
  constexpr std::string_view TABLE_FLAG = "--ratio_table=";
  constexpr std::string_view REUSE_FLAG = "--reuse_memory";
  std::string table_path;
  bool reuse_memory = false;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(TABLE_FLAG)) {
      table_path = arg.substr(TABLE_FLAG.size());
    } else if (arg == REUSE_FLAG) {
      reuse_memory = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (!reuse_memory) {
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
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
