#pragma once

#include <string_view>

#include "korvo_check/check.hpp"

namespace korvo_check {

// One entry of a scenario table: its name as static text and the function that runs it. The
// scenario passes when the function returns no failure.
struct Scenario {
  std::string_view name{};
  Outcome (*run)() = nullptr;
};

}  // namespace korvo_check
