#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "korvo_runtime/device/host_exchange_device.hpp"
#include "korvo_runtime/programs/host_program.hpp"
#include "korvo_runtime/records/host_transfer.hpp"

namespace korvo_runtime {

// The names that tools write and read for directions, program roles and the stages of a call:
// the inspector's tables and options, the model's and the session's messages and the trace all
// use these.

inline constexpr std::pair<HostDirection, std::string_view> HOST_DIRECTION_NAMES[] = {
    {HostDirection::CommandRead, "command-read"},
    {HostDirection::ToTile, "to-tile"},
    {HostDirection::ToHost, "to-host"},
};

// The directions as stored layouts name them: by their enumerators.
inline constexpr std::pair<HostDirection, std::string_view> HOST_DIRECTION_ENUMERATORS[] = {
    {HostDirection::CommandRead, "CommandRead"},
    {HostDirection::ToTile, "ToTile"},
    {HostDirection::ToHost, "ToHost"},
};

inline constexpr std::pair<HostProgramRole, std::string_view> HOST_PROGRAM_ROLE_NAMES[] = {
    {HostProgramRole::Complete, "complete"},
    {HostProgramRole::Coordinator, "coordinator"},
    {HostProgramRole::Source, "source"},
};

namespace detail {

template <class Enum, std::size_t N>
constexpr std::optional<std::string_view> name_in(
    const std::pair<Enum, std::string_view> (&table)[N], Enum value) {
  for (const auto& [entry, name] : table) {
    if (entry == value) {
      return name;
    }
  }
  return std::nullopt;
}

template <class Enum, std::size_t N>
constexpr std::optional<Enum> named_in(const std::pair<Enum, std::string_view> (&table)[N],
                                       std::string_view name) {
  for (const auto& [entry, entry_name] : table) {
    if (entry_name == name) {
      return entry;
    }
  }
  return std::nullopt;
}

}  // namespace detail

// The name of `direction`, or nothing for a value outside the enumeration.
[[nodiscard]] constexpr std::optional<std::string_view> host_direction_name(
    HostDirection direction) {
  return detail::name_in(HOST_DIRECTION_NAMES, direction);
}

// The direction called `name`, or nothing.
[[nodiscard]] constexpr std::optional<HostDirection> host_direction_named(std::string_view name) {
  return detail::named_in(HOST_DIRECTION_NAMES, name);
}

// The enumerator of `direction`, as a stored layout names it, or nothing for a value outside the
// enumeration.
[[nodiscard]] constexpr std::optional<std::string_view> host_direction_enumerator(
    HostDirection direction) {
  return detail::name_in(HOST_DIRECTION_ENUMERATORS, direction);
}

// The direction whose enumerator is `name`, or nothing.
[[nodiscard]] constexpr std::optional<HostDirection> host_direction_of_enumerator(
    std::string_view name) {
  return detail::named_in(HOST_DIRECTION_ENUMERATORS, name);
}

// The name of `stage` in messages and traces.
[[nodiscard]] constexpr std::string_view device_stage_name(DeviceStage stage) {
  return stage == DeviceStage::Input ? "input" : "output";
}

// The name of `role`, or nothing for a value outside the enumeration.
[[nodiscard]] constexpr std::optional<std::string_view> host_program_role_name(
    HostProgramRole role) {
  return detail::name_in(HOST_PROGRAM_ROLE_NAMES, role);
}

// The role called `name`, or nothing.
[[nodiscard]] constexpr std::optional<HostProgramRole> host_program_role_named(
    std::string_view name) {
  return detail::named_in(HOST_PROGRAM_ROLE_NAMES, name);
}

}  // namespace korvo_runtime
