#pragma once

// How the one-thread builder walks the two stages: with the direction as a constant, and in
// turns of a few bindings.

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <type_traits>

#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_runtime/records/host_transfer.hpp"

namespace korvo_runtime::detail {

// Calls `run` with the direction as a constant, so that each stage's loops are made for it.
template <class Run>
decltype(auto) for_direction(HostDirection direction, const Run& run) {
  if (direction == HostDirection::ToTile) {
    return run(std::integral_constant<HostDirection, HostDirection::ToTile>{});
  }
  return run(std::integral_constant<HostDirection, HostDirection::ToHost>{});
}

// The message of a stage whose image size overflows.
[[nodiscard]] inline std::string_view image_overflow_message(HostDirection direction) {
  return direction == HostDirection::ToTile ? HOST_INPUT_SIZE_OVERFLOW : HOST_OUTPUT_SIZE_OVERFLOW;
}

// Bindings that one stage walks before the other takes its turn: few enough that lines of the
// graph that hold slices of both stages, as graphs built binding by binding do, are still in the
// cache when the other stage reaches them.
inline constexpr std::size_t TURN_BINDINGS = 64;

// Runs `turn(stop)` for every multiple of TURN_BINDINGS up to `bindings`, then for `bindings`;
// stops when `turn` returns false.
template <class Turn>
void in_turns(std::size_t bindings, const Turn& turn) {
  for (std::size_t stop = 0; stop < bindings;) {
    stop = std::min(bindings, stop + TURN_BINDINGS);
    if (!turn(stop)) {
      return;
    }
  }
}

}  // namespace korvo_runtime::detail
