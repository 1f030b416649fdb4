#include "korvo_sim/run/packet_areas.hpp"

#include <algorithm>
#include <limits>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_sim/memory/tile_memory.hpp"

namespace korvo_sim {
namespace {

constexpr std::uint64_t PACKET_PAIR_BYTES = 8;
constexpr std::uint64_t COMMAND_WORD_BYTES = 4;
constexpr std::uint32_t COMMAND_WORD_TILE = 0;

std::uint64_t align_up(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

PacketAreas::PacketAreas(const korvo_runtime::ExecutableGraph& graph,
                         const korvo_runtime::HostLayout& layout) {
  const auto take = [this](std::uint32_t tile, std::uint64_t start, std::uint64_t bytes) {
    if (bytes != 0) {
      const std::uint64_t end = korvo_exchange::checked_add(start, bytes)
                                    .value_or(std::numeric_limits<std::uint64_t>::max());
      taken_[tile].emplace_back(start, end);
    }
  };
  for (const auto* bindings : {&graph.host_inputs, &graph.host_outputs}) {
    for (const korvo_package::Binding& binding : *bindings) {
      for (const korvo_package::RegionSlice& slice : binding.slices) {
        take(slice.tile, slice.tile_address, slice.size);
      }
    }
  }
  for (const auto* transfers : {&layout.inputs, &layout.outputs}) {
    for (const korvo_runtime::HostTransfer& transfer : *transfers) {
      if (transfer.direction == korvo_runtime::HostDirection::CommandRead) {
        take(COMMAND_WORD_TILE, transfer.tile_address, COMMAND_WORD_BYTES);
      }
    }
  }
  for (auto& [tile, ranges] : taken_) {
    std::ranges::sort(ranges);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
    for (const auto& range : ranges) {
      if (!merged.empty() && range.first <= merged.back().second) {
        merged.back().second = std::max(merged.back().second, range.second);
      } else {
        merged.push_back(range);
      }
    }
    ranges = std::move(merged);
  }
}

std::optional<std::uint64_t> PacketAreas::first_fit(std::uint32_t tile, std::uint64_t from,
                                                    std::uint64_t limit, std::uint64_t bytes,
                                                    std::uint64_t alignment) const {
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
