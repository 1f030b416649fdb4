/*
 * Picks the indices of the names that match at least one filter, or of every name when there are
 * no filters, and drops those that match a skip, so a skip wins over a filter.
 */
#include "selection.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace korvo_check::detail {
namespace {

bool any_matches(std::span<const std::string> filters, std::string_view name, bool exact) {
  return std::ranges::any_of(filters, [&](const std::string& filter) {
    // `layout` is found in `layout::endpoints`, but with `exact` it does not equal it.
    return exact ? name == filter : name.find(filter) != std::string_view::npos;
  });
}

}  // namespace

std::vector<std::size_t> select_scenarios(std::span<const Scenario> table, const Options& options) {
  std::vector<std::size_t> selected;
  for (std::size_t index = 0; index < table.size(); ++index) {
    const std::string_view name = table[index].name;
    const bool wanted =
        options.filters.empty() || any_matches(options.filters, name, options.exact);
    if (wanted && !any_matches(options.skips, name, options.exact)) {
      selected.push_back(index);
    }
  }
  return selected;
}

}  // namespace korvo_check::detail
