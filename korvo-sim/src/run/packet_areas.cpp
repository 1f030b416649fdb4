/*
 * Finds free places in tile memory for packet areas and for the zero read. The constructor
 * gathers, per tile, the bytes held by host input slices, host output slices and command words,
 * then merges them, since the search relies on ranges that are sorted and apart. Queries only read
 * that map, so an address handed out is not remembered and two queries may return the same place.
 */
#include "korvo_sim/run/packet_areas.hpp"

#include <algorithm>
#include <limits>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_sim/memory/tile_memory.hpp"
#include "run/tile_places.hpp"

namespace korvo_sim {
namespace {

constexpr std::uint64_t PACKET_PAIR_BYTES = 8;

std::uint64_t align_up(std::uint64_t value, std::uint64_t alignment) {
  // Integer division drops the remainder: 13 aligned to 8 gives 20 / 8 * 8 = 16, and 16 stays 16.
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

PacketAreas::PacketAreas(const korvo_runtime::ExecutableGraph& graph,
                         const korvo_runtime::HostLayout& layout) {
  detail::add_slice_ranges(taken_, graph.host_inputs);
  detail::add_slice_ranges(taken_, graph.host_outputs);
  detail::add_command_word_ranges(taken_, layout);
  detail::merge_ranges(taken_);
}

std::optional<std::uint64_t> PacketAreas::first_fit(std::uint32_t tile, std::uint64_t from,
                                                    std::uint64_t limit, std::uint64_t bytes,
                                                    std::uint64_t alignment) const {
  // For 24 bytes aligned to 8 with [0, 12) and [40, 48) taken, the candidate moves from 0 to 16,
  // and the gap of 40 - 16 = 24 bytes is just enough.
  std::uint64_t candidate = align_up(from, alignment);
  if (const auto found = taken_.find(tile); found != taken_.end()) {
    for (const auto& [start, end] : found->second) {
      if (end <= candidate) {
        continue;
      }
      if (start >= candidate && start - candidate >= bytes) {
        break;
      }
      candidate = align_up(end, alignment);
      if (candidate >= limit) {
        return std::nullopt;
      }
    }
  }
  // The order is tested first, so the subtraction cannot wrap.
  if (candidate > limit || limit - candidate < bytes) {
    return std::nullopt;
  }
  return candidate;
}

std::optional<std::uint32_t> PacketAreas::packet_address(std::uint32_t tile,
                                                         std::uint64_t bytes) const {
  return first_fit(tile, 0, TILE_MEMORY_BYTES, bytes, PACKET_PAIR_BYTES)
      .and_then([](std::uint64_t address) {
        return korvo_exchange::checked_narrow<std::uint32_t>(address);
      });
}

// Returns the window base when no aligned unit is free, so a full window is not reported to the
// caller.
std::uint32_t PacketAreas::zero_read_address(std::uint32_t tile) const {
  return first_fit(tile, korvo_exchange::HOST_EXCHANGE_WINDOW_BASE,
                   korvo_exchange::HOST_EXCHANGE_WINDOW_END, korvo_exchange::HOST_PACKET_ALIGNMENT,
                   korvo_exchange::HOST_PACKET_ALIGNMENT)
      .and_then([](std::uint64_t address) {
        return korvo_exchange::checked_narrow<std::uint32_t>(address);
      })
      .value_or(korvo_exchange::HOST_EXCHANGE_WINDOW_BASE);
}

}  // namespace korvo_sim
