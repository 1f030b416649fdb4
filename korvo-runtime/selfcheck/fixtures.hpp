#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "korvo_package/binding.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/runtime_error.hpp"

namespace korvo_runtime::tests {

// The tile count of the scenarios' schedule.
inline constexpr std::uint16_t SCENARIO_TILE_COUNT = 1472;

// A graph with nothing scheduled on its 1472 tiles and no bindings.
[[nodiscard]] ExecutableGraph empty_graph();

// A "u32" binding over `slices`, its one dimension the slices' total bytes in 4-byte words.
// Fails with "binding size overflow" when the total passes 64 bits and with the narrowing
// failure when it passes 32 bits.
[[nodiscard]] std::expected<korvo_package::Binding, RuntimeError> test_binding(
    std::string_view name, std::vector<korvo_package::RegionSlice> slices);

}  // namespace korvo_runtime::tests
