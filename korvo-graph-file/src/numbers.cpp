#include "korvo_graph_file/numbers.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace korvo_graph_file {

namespace {

// A number's digits and their base, without the 0x of hex.
struct Digits {
  std::string_view digits;
  int base = 10;
};

Digits digits_of(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) {
    return {text.substr(2), 16};
  }
  return {text, 10};
}

}  // namespace

std::optional<std::uint64_t> parse_number(std::string_view text) {
  const auto [digits, base] = digits_of(text);
  // from_chars takes no sign and no prefix, and reports a value beyond 64 bits as out of range.
  std::uint64_t value = 0;
  const auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

std::expected<std::uint64_t, std::string> number_at_most(std::string_view text,
                                                         std::uint64_t max) {
  if (const auto value = parse_number(text)) {
    if (*value > max) {
      return std::unexpected(out_of_range_text(std::to_string(*value), max));
    }
    return *value;
  }
  // Digits alone that no 64 bits hold are a number too large, not text that is no number.
  const auto [digits, base] = digits_of(text);
  const bool all_digits = !digits.empty() && std::ranges::all_of(digits, [base](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0 ||
           (base == 16 && std::isxdigit(static_cast<unsigned char>(c)) != 0);
  });
  if (all_digits) {
    return std::unexpected(out_of_range_text(korvo_exchange::echoed_text(text), max));
  }
  return std::unexpected("\"" + korvo_exchange::echoed_text(text) +
                         "\" is not a number (decimal or 0x-hex)");
}

}  // namespace korvo_graph_file
