#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "korvo_exchange/programs/command_read_program.hpp"
#include "korvo_runtime/programs/detail/tile_ranges.hpp"

// Places in tile memory as the run's checks and placements see them: the rule of what slices and
// command words take is the runtime's, which its packet areas keep clear of.
namespace korvo_sim::detail {

using korvo_exchange::COMMAND_WORD_BYTES;
using korvo_exchange::COMMAND_WORD_TILE;

using korvo_runtime::detail::ByteRanges;
using korvo_runtime::detail::merge_ranges;
using korvo_runtime::detail::range_end;

// The bytes of the merged `ranges` outside the merged `taken`, merged.
[[nodiscard]] inline ByteRanges subtract_ranges(const ByteRanges& ranges, const ByteRanges& taken) {
  ByteRanges left;
  auto cut = taken.begin();
  for (auto [start, end] : ranges) {
    while (cut != taken.end() && cut->second <= start) {
      ++cut;
    }
    for (auto next = cut; next != taken.end() && next->first < end; ++next) {
      if (next->first > start) {
        left.emplace_back(start, next->first);
      }
      start = std::max(start, next->second);
    }
    if (start < end) {
      left.emplace_back(start, end);
    }
  }
  return left;
}

// The first byte of [start, end) outside the merged `ranges`, or nothing.
[[nodiscard]] inline std::optional<std::uint64_t> first_outside(const ByteRanges& ranges,
                                                                std::uint64_t start,
                                                                std::uint64_t end) {
  const auto next = std::ranges::upper_bound(ranges, std::pair{start, ~std::uint64_t{0}});
  if (next == ranges.begin() || std::prev(next)->second <= start) {
    return start;
  }
  if (std::prev(next)->second < end) {
    return std::prev(next)->second;
  }
  return std::nullopt;
}

using korvo_runtime::detail::add_command_word_ranges;
using korvo_runtime::detail::add_slice_ranges;
using korvo_runtime::detail::TileRanges;

}  // namespace korvo_sim::detail
