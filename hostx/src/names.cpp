/*
 * Forwards to the runtime's name tables: a value without a name there is shown as "unknown", while
 * a lookup by name passes the runtime's optional on unchanged, so callers must test it before use.
 */
#include "names.hpp"

#include "korvo_runtime/programs/host_names.hpp"

namespace korvo_hostx {

using korvo_runtime::HostDirection;
using korvo_runtime::HostProgramRole;

std::string_view direction_name(HostDirection direction) {
  return korvo_runtime::host_direction_name(direction).value_or("unknown");
}

std::string_view role_name(HostProgramRole role) {
  return korvo_runtime::host_program_role_name(role).value_or("unknown");
}

std::optional<HostDirection> direction_named(std::string_view name) {
  return korvo_runtime::host_direction_named(name);
}

std::optional<HostProgramRole> role_named(std::string_view name) {
  return korvo_runtime::host_program_role_named(name);
}

}  // namespace korvo_hostx
