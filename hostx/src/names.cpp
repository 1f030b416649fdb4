/*
 * Translates host directions and program roles to their command line names and back. Each enum has
 * one table that serves both ways, so a name that is printed is also accepted as input. The four
 * public functions only choose the table for two shared lookups.
 */
#include "names.hpp"

#include <algorithm>
#include <utility>

namespace korvo_hostx {
namespace {

using korvo_runtime::HostDirection;
using korvo_runtime::HostProgramRole;

// Lookups stop at the first match, so values and names must each be unique, and a new enumerator
// needs a row here.
constexpr std::pair<HostDirection, std::string_view> DIRECTIONS[] = {
    {HostDirection::CommandRead, "command-read"},
    {HostDirection::ToTile, "to-tile"},
    {HostDirection::ToHost, "to-host"},
};

constexpr std::pair<HostProgramRole, std::string_view> ROLES[] = {
    {HostProgramRole::Complete, "complete"},
    {HostProgramRole::Coordinator, "coordinator"},
    {HostProgramRole::Source, "source"},
};

template <class Enum, std::size_t N>
std::string_view name_of(const std::pair<Enum, std::string_view> (&table)[N], Enum value) {
  const auto* found = std::ranges::find(table, value, &std::pair<Enum, std::string_view>::first);
  // This fallback is for display only: it is in neither table, so it cannot be read back.
  return found == std::end(table) ? "unknown" : found->second;
}

template <class Enum, std::size_t N>
std::optional<Enum> named(const std::pair<Enum, std::string_view> (&table)[N],
                          std::string_view name) {
  // The match is exact, case included: "To-Tile" finds nothing.
  const auto* found = std::ranges::find(table, name, &std::pair<Enum, std::string_view>::second);
  if (found == std::end(table)) {
    return std::nullopt;
  }
  return found->first;
}

}  // namespace

std::string_view direction_name(HostDirection direction) {
  return name_of(DIRECTIONS, direction);
}

std::string_view role_name(HostProgramRole role) {
  return name_of(ROLES, role);
}

std::optional<HostDirection> direction_named(std::string_view name) {
  return named(DIRECTIONS, name);
}

std::optional<HostProgramRole> role_named(std::string_view name) {
  return named(ROLES, name);
}

}  // namespace korvo_hostx
