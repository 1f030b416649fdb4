#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "failure.hpp"

namespace korvo_hostx {

// A command's arguments: options that take a value ("--tile 5"), flags ("--json"), and the
// operands that are neither.
struct Arguments {
  std::map<std::string, std::string, std::less<>> options{};
  std::set<std::string, std::less<>> flags{};
  std::vector<std::string> operands{};

  [[nodiscard]] std::optional<std::string_view> option(std::string_view name) const;
  [[nodiscard]] bool flag(std::string_view name) const;
};

// What a command accepts; names include their leading "--".
struct ArgumentSyntax {
  std::span<const std::string_view> options{};
  std::span<const std::string_view> flags{};
};

// Splits `args`; an option or flag that `syntax` does not list, an option without a value, or
// one given twice is bad input.
[[nodiscard]] std::expected<Arguments, Failure> parse_arguments(
    std::string_view command, std::span<const std::string_view> args, const ArgumentSyntax& syntax);

}  // namespace korvo_hostx
