/*
 * Times the making of the tile-to-host packet words for a small and a large transfer, each next to
 * a baseline that writes as many 32-bit words from a counter. The max ratio of 0 sets no target,
 * so these cases get no verdict.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_case.hpp"
#include "bench_registry.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"

namespace korvo_bench {
namespace {

constexpr std::uint16_t TILE = 1;
constexpr std::uint32_t TILE_ADDRESS = 0x53000;
constexpr std::uint32_t HOST_OFFSET = 64;
constexpr std::uint32_t DUMMY_TILE_ADDRESS = 0x50020;

struct WordsSize {
  const char* name;
  std::uint32_t bytes;
};

constexpr WordsSize SIZES[] = {{"64KiB", 64u << 10}, {"16MiB", 16u << 20}};

auto packet_words(std::uint32_t bytes) {
  return korvo_exchange::tile_to_host_packet_words(TILE, TILE_ADDRESS, HOST_OFFSET, bytes,
                                                   DUMMY_TILE_ADDRESS, true);
}

}  // namespace

void register_packet_words_benchmarks() {
  for (const WordsSize& size : SIZES) {
    // The closure runs only after this function has returned, so it captures this copy of the byte
    // count and not the loop's reference.
    const std::uint32_t bytes = size.bytes;
    register_case(
        std::string("tile_to_host_packet_words/") + size.name, "words_per_second", 0,
        [bytes] { return packet_words(bytes); },
        [](const std::vector<std::uint32_t>& words) { return output_of(words); },
        [](const std::vector<std::uint32_t>& words) {
          write_records<std::uint32_t>(words.size(), [](std::uint32_t i) { return i; });
        });
  }
}

}  // namespace korvo_bench
