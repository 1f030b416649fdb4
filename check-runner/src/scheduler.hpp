#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "korvo_check/scenario.hpp"

namespace korvo_check::detail {

// Runs one scenario; an exception that escapes it is its failure, so it cannot end the run.
[[nodiscard]] Outcome run_scenario(const Scenario& scenario);

// Runs `scenarios` on up to `threads` threads (1: one after the other on the calling thread)
// and hands each outcome to `report` on the calling thread in the order of `scenarios`, each
// as soon as it and all before it are done.
void run_in_order(std::span<const Scenario> scenarios, std::size_t threads,
                  const std::function<void(std::size_t, const Outcome&)>& report);

}  // namespace korvo_check::detail
