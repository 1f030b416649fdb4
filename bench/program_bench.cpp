/*
 * Times the assembly of a whole tile-to-host program for two transfer sizes. Each result holds two
 * vectors, instructions and packet words; both are counted as output, and the baseline writes two
 * vectors of the same lengths. The max ratio of 0 sets no target, so the ratios are shown without
 * a verdict.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_case.hpp"
#include "bench_registry.hpp"
#include "korvo_exchange/programs/tile_program.hpp"
#include "korvo_exchange/programs/tile_to_host_programs.hpp"

namespace korvo_bench {
namespace {

constexpr std::uint16_t TILE = 1;
constexpr std::uint32_t HOST_OFFSET = 64;
constexpr std::uint32_t DUMMY_TILE_ADDRESS = 0x50020;

// A send reaches tile addresses below 1 MiB, which holds the data and the packet area behind
// it; so a program carries at most a little under 1 MiB, not the 16 MiB of the packet words.
struct ProgramSize {
  const char* name;
  std::uint32_t tile_address;
  std::uint32_t bytes;
  std::uint32_t packet_address;
};

// The second program's data fills addresses 0 to 960 KiB and its packet area starts right there,
// which leaves 64 KiB below the 1 MiB bound.
constexpr ProgramSize SIZES[] = {{"64KiB", 0x10000, 64u << 10, 0x50160},
                                 {"960KiB", 0, 960u << 10, 960u << 10}};

Output output_of_program(const korvo_exchange::TileToHostProgram& program) {
  const Output instructions = output_of(program.instructions);
  const Output packet_words = output_of(program.packet_words);
  // Items are the sum of both vectors, so the rate named words_per_second counts instructions as
  // well as packet words.
  return {.records = instructions.records + packet_words.records,
          .bytes = instructions.bytes + packet_words.bytes,
          .items = instructions.items + packet_words.items};
}

}  // namespace

void register_program_benchmarks() {
  for (const ProgramSize& size : SIZES) {
    const ProgramSize program_size = size;
    register_case(
        std::string("assemble_tile_to_host_program/") + size.name, "words_per_second", 0,
        [program_size] {
          return korvo_exchange::assemble_tile_to_host_program(
              TILE, program_size.tile_address, HOST_OFFSET, program_size.bytes,
              program_size.packet_address, DUMMY_TILE_ADDRESS);
        },
        output_of_program,
        [](const korvo_exchange::TileToHostProgram& program) {
          // Two calls, because the program allocates two vectors; one vector of the summed length
          // would save the baseline an allocation.
          write_records<std::uint32_t>(program.instructions.size(),
                                       [](std::uint32_t i) { return i; });
          write_records<std::uint32_t>(program.packet_words.size(),
                                       [](std::uint32_t i) { return i; });
        });
  }
}

}  // namespace korvo_bench
