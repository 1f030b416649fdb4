#pragma once

#include <iosfwd>
#include <span>
#include <string_view>

#include "korvo_check/scenario.hpp"

namespace korvo_check {

// Exit statuses of a run.
inline constexpr int EXIT_ALL_PASSED = 0;
inline constexpr int EXIT_SOME_FAILED = 1;
inline constexpr int EXIT_USAGE_ERROR = 2;

// Runs the scenarios of `table` that the command-line arguments `args` (without the program
// name) select, writes the report to `out` and usage errors, with the usage of `program`, to
// `err`, and returns the exit status.
[[nodiscard]] int run_scenarios(std::string_view program, std::span<const std::string_view> args,
                                std::span<const Scenario> table, std::ostream& out,
                                std::ostream& err);

// The same for a process: the arguments of `main`, the report on standard output.
[[nodiscard]] int run_main(int argc, const char* const* argv, std::span<const Scenario> table);

}  // namespace korvo_check
