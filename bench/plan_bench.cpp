#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_case.hpp"
#include "bench_registry.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"

namespace korvo_bench {
namespace {

using korvo_exchange::HostTransferChunk;

constexpr std::uint16_t TILE = 1;
constexpr std::uint32_t TILE_TO_HOST_ADDRESS = 0x53000;

struct PlanSize {
  const char* name;
  std::uint32_t bytes;
};

constexpr PlanSize SIZES[] = {
    {"4KiB", 4u << 10}, {"1MiB", 1u << 20}, {"64MiB", 64u << 20}, {"1GiB", 1u << 30}};
// A 64-aligned start, and one 32 past it, which begins with a 32-byte Short chunk.
constexpr std::uint32_t HOST_OFFSETS[] = {64, 96};

// A host-to-tile transfer of more than the 16 KiB host exchange window cannot be planned: every
// chunk's tile address must lie in the window. The large host-to-tile cases run the same loop
// with the same encoder on tile addresses folded into the window.
auto host_to_tile_folded(std::uint32_t host_offset, std::uint32_t bytes) {
  return korvo_exchange::plan_host_transfer(
      0, host_offset, bytes, korvo_exchange::HOST_TO_TILE_LONG_MAX_BYTES,
      [](std::uint32_t tile_address, std::uint32_t chunk_host_offset, std::uint32_t chunk_bytes) {
        return korvo_exchange::host_to_tile_packet(
            TILE, korvo_exchange::HOST_EXCHANGE_WINDOW_BASE + (tile_address & 0x3FFFu),
            chunk_host_offset, chunk_bytes);
      });
}

// Plans of 1 MiB and more must stay within this multiple of the baseline's time per chunk.
constexpr double PLAN_TARGET = 1.5;
constexpr std::uint32_t PLAN_TARGET_FROM_BYTES = 1u << 20;

// Registers a plan case; its baseline writes as many chunks.
template <class Plan>
void register_plan(const std::string& name, std::uint32_t bytes, const Plan& plan) {
  register_case(
      name, "chunks_per_second", bytes >= PLAN_TARGET_FROM_BYTES ? PLAN_TARGET : 0, plan,
      [](const std::vector<HostTransferChunk>& chunks) { return output_of(chunks); },
      [](const std::vector<HostTransferChunk>& chunks) {
        write_records<HostTransferChunk>(chunks.size(), [](std::uint32_t i) {
          return HostTransferChunk{.tile_address = i << 8,
                                   .host_offset = i << 8,
                                   .bytes = 256,
                                   .header = {.word0 = i, .word1 = i << 4}};
        });
      });
}

}  // namespace

void register_plan_benchmarks() {
  for (const PlanSize& size : SIZES) {
    for (const std::uint32_t host_offset : HOST_OFFSETS) {
      const std::string suffix =
          std::string("/") + size.name + "/offset" + std::to_string(host_offset);
      const std::uint32_t bytes = size.bytes;
      register_plan("plan_tile_to_host" + suffix, bytes, [bytes, host_offset] {
        return korvo_exchange::plan_tile_to_host(TILE, TILE_TO_HOST_ADDRESS, host_offset, bytes);
      });
      if (bytes <= korvo_exchange::HOST_EXCHANGE_WINDOW_END -
                       korvo_exchange::HOST_EXCHANGE_WINDOW_BASE) {
        register_plan("plan_host_to_tile" + suffix, bytes, [bytes, host_offset] {
          return korvo_exchange::plan_host_to_tile(TILE, korvo_exchange::HOST_EXCHANGE_WINDOW_BASE,
                                                   host_offset, bytes);
        });
      } else {
        register_plan("plan_host_to_tile_folded" + suffix, bytes,
                      [bytes, host_offset] { return host_to_tile_folded(host_offset, bytes); });
      }
    }
  }
}

}  // namespace korvo_bench
