#pragma once

#include <string_view>

namespace korvo_check::detail {

// The part of `path` after its last '/': what a report names a file or program by.
[[nodiscard]] constexpr std::string_view file_name(std::string_view path) {
  if (const auto slash = path.find_last_of('/'); slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
  }
  return path;
}

}  // namespace korvo_check::detail
