#pragma once

#include <optional>
#include <string_view>

#include "korvo_runtime/programs/host_program.hpp"
#include "korvo_runtime/records/host_transfer.hpp"

namespace korvo_hostx {

// The names the inspector reads and writes for directions and roles: the runtime's names, and
// "unknown" for a value outside the enumeration.

[[nodiscard]] std::string_view direction_name(korvo_runtime::HostDirection direction);
[[nodiscard]] std::optional<korvo_runtime::HostDirection> direction_named(std::string_view name);

[[nodiscard]] std::string_view role_name(korvo_runtime::HostProgramRole role);
[[nodiscard]] std::optional<korvo_runtime::HostProgramRole> role_named(std::string_view name);

}  // namespace korvo_hostx
