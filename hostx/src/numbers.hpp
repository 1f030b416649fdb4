#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "failure.hpp"
#include "korvo_exchange/checked.hpp"

namespace korvo_hostx {

// A number in decimal or in 0x-hex ("4096", "0x50160"); nothing for any other text, a sign,
// or a value beyond 64 bits.
[[nodiscard]] std::optional<std::uint64_t> parse_number(std::string_view text);

// `value` given for `what`, if T holds it.
template <std::unsigned_integral T>
[[nodiscard]] std::expected<T, Failure> number_in_range(std::string_view what,
                                                        std::uint64_t value) {
  const auto narrowed = korvo_exchange::checked_narrow<T>(value);
  if (!narrowed) {
    return bad_input(std::string(what) + ": " + std::to_string(value) + " is out of range 0.." +
                     std::to_string(std::numeric_limits<T>::max()));
  }
  return *narrowed;
}

// The number written as `text` for `what`, if it is one and T holds it.
template <std::unsigned_integral T>
[[nodiscard]] std::expected<T, Failure> parse_number_for(std::string_view what,
                                                         std::string_view text) {
  const auto value = parse_number(text);
  if (!value) {
    return bad_input(std::string(what) + ": \"" + std::string(text) +
                     "\" is not a number (decimal or 0x-hex)");
  }
  return number_in_range<T>(what, *value);
}

}  // namespace korvo_hostx
