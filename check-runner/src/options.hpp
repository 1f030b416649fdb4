#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvo_check::detail {

// What the command line asks for.
struct Options {
  std::vector<std::string> filters{};
  std::vector<std::string> skips{};
  bool exact = false;
  bool list = false;
  bool help = false;
  std::size_t threads = 0;  // 0: one per hardware thread
};

// The one line that says what is wrong with a command line.
struct UsageError {
  std::string message{};
};

// The usage text of `program`, ending in a newline.
[[nodiscard]] std::string usage(std::string_view program);

[[nodiscard]] std::expected<Options, UsageError> parse_options(
    std::span<const std::string_view> args);

}  // namespace korvo_check::detail
