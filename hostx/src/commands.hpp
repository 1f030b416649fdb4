#pragma once

#include <span>
#include <string_view>

#include "failure.hpp"

namespace korvo_hostx {

// The commands of the inspector; each takes the arguments after its name.

// korvo-hostx layout GRAPH.json [--json | --map]
[[nodiscard]] CommandResult run_layout(std::span<const std::string_view> args);

// korvo-hostx program --direction D --role R --tile N --tile-address A --host-offset O
//                     --bytes B [--packet-address P]
[[nodiscard]] CommandResult run_program(std::span<const std::string_view> args);

// korvo-hostx run GRAPH.json [--layout LAYOUT.json] [--seed N] [--trace FILE] [--split]
[[nodiscard]] CommandResult run_run(std::span<const std::string_view> args);

// korvo-hostx report GRAPH.json [--layout LAYOUT.json] [--seed N] [--split] -o REPORT.html
[[nodiscard]] CommandResult run_report(std::span<const std::string_view> args);

// korvo-hostx decode WORD...
[[nodiscard]] CommandResult run_decode(std::span<const std::string_view> args);

}  // namespace korvo_hostx
