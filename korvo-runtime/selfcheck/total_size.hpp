#pragma once

#include <cstdint>
#include <optional>
#include <ranges>

#include "korvo_exchange/checked.hpp"

namespace korvo_runtime::tests {

// The sum of the `size` fields of `runs` (region slices or host slices), or nothing when it
// passes 64 bits.
template <std::ranges::input_range Runs>
[[nodiscard]] std::optional<std::uint64_t> total_size(const Runs& runs) {
  std::uint64_t total = 0;
  for (const auto& run : runs) {
    const auto sum = korvo_exchange::checked_add(total, std::uint64_t{run.size});
    if (!sum) {
      return std::nullopt;
    }
    total = *sum;
  }
  return total;
}

}  // namespace korvo_runtime::tests
