#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "failure.hpp"
#include "korvo_graph_file/numbers.hpp"

namespace korvo_hostx {

// `value` given for `what`, if T holds it.
template <std::unsigned_integral T>
[[nodiscard]] std::expected<T, Failure> number_in_range(std::string_view what,
                                                        std::uint64_t value) {
  const auto number = korvo_graph_file::number_in_range<T>(value);
  if (!number) {
    return bad_input(std::string(what) + ": " + number.error());
  }
  return *number;
}

// The number written as `text` for `what`, if it is one and T holds it.
template <std::unsigned_integral T>
[[nodiscard]] std::expected<T, Failure> parse_number_for(std::string_view what,
                                                         std::string_view text) {
  const auto number = korvo_graph_file::number_from_text<T>(text);
  if (!number) {
    return bad_input(std::string(what) + ": " + number.error());
  }
  return *number;
}

}  // namespace korvo_hostx
