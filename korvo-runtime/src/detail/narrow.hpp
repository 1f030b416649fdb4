#pragma once

#include <concepts>
#include <cstdint>
#include <expected>

#include "korvo_exchange/checked.hpp"
#include "korvo_runtime/runtime_error.hpp"

namespace korvo_runtime::detail {

// The runtime's form of the one checked narrowing: the value in To, or the narrowing failure.
template <std::integral To, std::integral From>
[[nodiscard]] constexpr std::expected<To, RuntimeError> narrow(From value) {
  const auto narrowed = korvo_exchange::checked_narrow<To>(value);
  if (!narrowed) {
    return std::unexpected(RuntimeError::narrowing());
  }
  return *narrowed;
}

// a + b formed in 64 bits and narrowed to To: a sum that wraps 64 bits or does not fit To is the
// narrowing failure.
template <std::integral To>
[[nodiscard]] constexpr std::expected<To, RuntimeError> narrow_sum(std::uint64_t a,
                                                                   std::uint64_t b) {
  const auto sum = korvo_exchange::checked_add(a, b);
  if (!sum) {
    return std::unexpected(RuntimeError::narrowing());
  }
  return narrow<To>(*sum);
}

}  // namespace korvo_runtime::detail
