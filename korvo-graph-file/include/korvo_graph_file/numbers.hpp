#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/echo_text.hpp"

namespace korvo_graph_file {

// The numbers of graph files and of the inspector's command line: decimal ("4096") or 0x-hex
// ("0x50160"). Nothing for any other text, a sign, or a value beyond 64 bits.
[[nodiscard]] std::optional<std::uint64_t> parse_number(std::string_view text);

// "NUMBER is out of range 0..MAX", for a number written `number` where MAX is the largest.
[[nodiscard]] inline std::string out_of_range_text(std::string_view number, std::uint64_t max) {
  return std::string(number) + " is out of range 0.." + std::to_string(max);
}

// `value` if T holds it; otherwise why not.
template <std::unsigned_integral T>
[[nodiscard]] std::expected<T, std::string> number_in_range(std::uint64_t value) {
  const auto narrowed = korvo_exchange::checked_narrow<T>(value);
  if (!narrowed) {
    return std::unexpected(out_of_range_text(std::to_string(value), std::numeric_limits<T>::max()));
  }
  return *narrowed;
}

// The number written as `text` if it is one no larger than `max`; otherwise why not, with
// `text` echoed escaped and cut short: it is no number, or it is out of range (a number past
// 64 bits included).
[[nodiscard]] std::expected<std::uint64_t, std::string> number_at_most(std::string_view text,
                                                                       std::uint64_t max);

// The number written as `text` if it is one and T holds it; otherwise why not.
template <std::unsigned_integral T>
[[nodiscard]] std::expected<T, std::string> number_from_text(std::string_view text) {
  const auto value = number_at_most(text, std::numeric_limits<T>::max());
  if (!value) {
    return std::unexpected(value.error());
  }
  return number_in_range<T>(*value);
}

}  // namespace korvo_graph_file
