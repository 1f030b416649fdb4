#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/programs/command_read_program.hpp"
#include "korvo_package/binding.hpp"
#include "korvo_runtime/records/host_layout.hpp"

// The tile memory that region slices and command words take, tile by tile: where the packet
// areas may not go, and what the exchange model checks packets against. Not part of the
// interface: the packet areas and the model read the same rule here.
namespace korvo_runtime::detail {

// The end of [start, start + bytes), held at the top of 64 bits where the sum would pass it.
[[nodiscard]] inline std::uint64_t range_end(std::uint64_t start, std::uint64_t bytes) {
  return korvo_exchange::checked_add(start, bytes).value_or(~std::uint64_t{0});
}

// Ranges [start, end) of bytes.
using ByteRanges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Sorted and merged, so that a range lies in the union exactly when it lies in one of them.
inline void merge_ranges(ByteRanges& ranges) {
  // Most come in order already.
  if (!std::ranges::is_sorted(ranges)) {
    std::ranges::sort(ranges);
  }
  ByteRanges merged;
  for (const auto& range : ranges) {
    if (!merged.empty() && range.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, range.second);
    } else {
      merged.push_back(range);
    }
  }
  ranges = std::move(merged);
}

// Per tile, the bytes that region slices or command words take.
using TileRanges = std::map<std::uint32_t, ByteRanges>;

inline void add_slice_ranges(TileRanges& taken, std::span<const korvo_package::Binding> bindings) {
  for (const korvo_package::Binding& binding : bindings) {
    for (const korvo_package::RegionSlice& slice : binding.slices) {
      if (slice.size != 0) {
        taken[slice.tile].emplace_back(slice.tile_address,
                                       range_end(slice.tile_address, slice.size));
      }
    }
  }
}

// The word of every command read of both stages.
inline void add_command_word_ranges(TileRanges& taken, const HostLayout& layout) {
  for (const auto* transfers : {&layout.inputs, &layout.outputs}) {
    for (const HostTransfer& transfer : *transfers) {
      if (transfer.direction == HostDirection::CommandRead) {
        taken[korvo_exchange::COMMAND_WORD_TILE].emplace_back(
            transfer.tile_address,
            range_end(transfer.tile_address, korvo_exchange::COMMAND_WORD_BYTES));
      }
    }
  }
}

inline void merge_ranges(TileRanges& taken) {
  for (auto& [tile, ranges] : taken) {
    merge_ranges(ranges);
  }
}

}  // namespace korvo_runtime::detail
