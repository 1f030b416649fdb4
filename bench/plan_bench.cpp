#include <benchmark/benchmark.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_case.hpp"
#include "bench_registry.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/error.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"

namespace korvo_bench {
namespace {

using korvo_exchange::HostTransferChunk;

constexpr std::uint16_t TILE = 1;
constexpr std::uint32_t TILE_TO_HOST_ADDRESS = 0x53000;

// From a 64-aligned host offset, and from one 32 past it, which begins with a 32-byte Short
// chunk. A transfer that ends above 512 MiB must end on the 64-byte grid, because a Short header
// carries host offsets below 0x20000000 only: hence 32 bytes less for the last one.
struct PlanTransfer {
  const char* name;
  std::uint32_t host_offset;
  std::uint32_t bytes;
};

constexpr PlanTransfer TRANSFERS[] = {
    {"4KiB/offset64", 64, 4u << 10},   {"4KiB/offset96", 96, 4u << 10},
    {"1MiB/offset64", 64, 1u << 20},   {"1MiB/offset96", 96, 1u << 20},
    {"64MiB/offset64", 64, 64u << 20}, {"64MiB/offset96", 96, 64u << 20},
    {"1GiB/offset64", 64, 1u << 30},   {"1GiB-32/offset96", 96, (1u << 30) - 32},
};

// A host-to-tile transfer of more than the 16 KiB host exchange window cannot be planned: every
// chunk's tile address must lie in the window. The large host-to-tile cases run the same loop
// with the host-to-tile encoder on tile addresses folded into the window. Tile addresses equal
// host offsets, so a fold falls on a page boundary, never inside a run of equal chunks.
struct FoldedHostToTileEncoder {
  static constexpr bool steps_by_adding = true;
  [[nodiscard]] std::expected<korvo_exchange::HostPacketHeader, korvo_exchange::ExchangeError>
  operator()(std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes) const {
    constexpr std::uint32_t WINDOW_MASK =
        korvo_exchange::HOST_EXCHANGE_WINDOW_END - korvo_exchange::HOST_EXCHANGE_WINDOW_BASE - 1;
    return korvo_exchange::host_to_tile_packet(
        TILE, korvo_exchange::HOST_EXCHANGE_WINDOW_BASE + (tile_address & WINDOW_MASK), host_offset,
        bytes);
  }
  [[nodiscard]] static korvo_exchange::HostPacketHeader next_long(
      korvo_exchange::HostPacketHeader header, std::uint32_t bytes) {
    return korvo_exchange::next_host_to_tile_long_packet(header, bytes);
  }
};

auto host_to_tile_folded(std::uint32_t host_offset, std::uint32_t bytes) {
  return korvo_exchange::plan_host_transfer(host_offset, host_offset, bytes,
                                            korvo_exchange::HOST_TO_TILE_LONG_MAX_BYTES,
                                            FoldedHostToTileEncoder{});
}

// A plan by value of 1 MiB and more, and of 4 KiB, within these multiples of its baseline's
// time per chunk; a 4 KiB plan appended to a reused vector within this multiple of its limit's.
constexpr double LARGE_PLAN_TARGET = 1.2;
constexpr double SMALL_PLAN_TARGET = 1.3;
constexpr double APPENDED_PLAN_TARGET = 1.2;
constexpr std::uint32_t LARGE_PLAN_FROM_BYTES = 1u << 20;

HostTransferChunk counted_chunk(std::uint32_t i) {
  return HostTransferChunk{.tile_address = i << 8,
                           .host_offset = i << 8,
                           .bytes = 256,
                           .header = {.word0 = i, .word1 = i << 4}};
}

// Registers a plan case; its baseline writes as many chunks into a new vector, its limit into
// one it keeps.
template <class Plan>
void register_plan(const std::string& name, Targets targets, const Plan& plan) {
  register_case(
      name, "chunks_per_second", targets, plan, [](const std::vector<HostTransferChunk>& chunks) { return output_of(chunks); },
      [](const std::vector<HostTransferChunk>& chunks) {
        write_records<HostTransferChunk>(chunks.size(), counted_chunk);
      },
      [](const std::vector<HostTransferChunk>& chunks) {
        return [count = chunks.size(), kept = std::vector<HostTransferChunk>()]() mutable {
          rewrite_records(kept, count, counted_chunk);
        };
      });
}

Targets value_targets(std::uint32_t bytes) {
  return {.baseline = bytes >= LARGE_PLAN_FROM_BYTES ? LARGE_PLAN_TARGET : SMALL_PLAN_TARGET};
}

// A planner's append form into one vector kept from call to call; each call clears it first.
template <class Append>
auto appended(const Append& append) {
  return [append, chunks = std::make_shared<std::vector<HostTransferChunk>>()]()
             -> std::expected<std::reference_wrapper<const std::vector<HostTransferChunk>>,
                              korvo_exchange::ExchangeError> {
    chunks->clear();
    if (auto planned = append(*chunks); !planned) {
      return std::unexpected(planned.error());
    }
    return std::cref(*chunks);
  };
}

}  // namespace

void register_plan_benchmarks() {
  for (const PlanTransfer& transfer : TRANSFERS) {
    const std::string suffix = std::string("/") + transfer.name;
    const std::uint32_t host_offset = transfer.host_offset;
    const std::uint32_t bytes = transfer.bytes;
    register_plan("plan_tile_to_host" + suffix, value_targets(bytes), [bytes, host_offset] {
      return korvo_exchange::plan_tile_to_host(TILE, TILE_TO_HOST_ADDRESS, host_offset, bytes);
    });
    const bool in_window =
        bytes <= korvo_exchange::HOST_EXCHANGE_WINDOW_END - korvo_exchange::HOST_EXCHANGE_WINDOW_BASE;
    if (in_window) {
      register_plan("plan_host_to_tile" + suffix, value_targets(bytes), [bytes, host_offset] {
        return korvo_exchange::plan_host_to_tile(TILE, korvo_exchange::HOST_EXCHANGE_WINDOW_BASE,
                                                 host_offset, bytes);
      });
    } else {
      register_plan("plan_host_to_tile_folded" + suffix, value_targets(bytes),
                    [bytes, host_offset] { return host_to_tile_folded(host_offset, bytes); });
    }
    if (bytes < LARGE_PLAN_FROM_BYTES) {
      const Targets targets{.limit = APPENDED_PLAN_TARGET};
      register_plan("plan_tile_to_host_appended" + suffix, targets,
                    appended([bytes, host_offset](std::vector<HostTransferChunk>& chunks) {
                      return korvo_exchange::plan_tile_to_host(chunks, TILE, TILE_TO_HOST_ADDRESS,
                                                               host_offset, bytes);
                    }));
      register_plan("plan_host_to_tile_appended" + suffix, targets,
                    appended([bytes, host_offset](std::vector<HostTransferChunk>& chunks) {
                      return korvo_exchange::plan_host_to_tile(
                          chunks, TILE, korvo_exchange::HOST_EXCHANGE_WINDOW_BASE, host_offset,
                          bytes);
                    }));
    }
  }
}

}  // namespace korvo_bench
