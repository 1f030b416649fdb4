#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "korvo_check/scenario.hpp"
#include "options.hpp"

namespace korvo_check::detail {

// Indices into `table`, in table order, of the scenarios that the filters select and no skip
// filter leaves out.
[[nodiscard]] std::vector<std::size_t> select_scenarios(std::span<const Scenario> table,
                                                        const Options& options);

}  // namespace korvo_check::detail
