#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/runtime_error.hpp"

namespace korvo_runtime {

// Where one host binding lies: its start in the host exchange area (a multiple of 64), its start
// in the flat image of its direction (the direction's bindings end to end, without gaps) and its
// size, the largest file_offset + size of its region slices.
struct HostBindingPlacement {
  std::uint32_t host_offset = 0;
  std::uint64_t image_offset = 0;
  std::uint64_t size = 0;

  friend bool operator==(const HostBindingPlacement&, const HostBindingPlacement&) = default;
};

// The bindings of one direction in binding order, and the host offset just past the last one
// (64 without bindings).
struct HostDirectionPlacement {
  std::vector<HostBindingPlacement> bindings{};
  std::uint32_t end = 0;

  friend bool operator==(const HostDirectionPlacement&, const HostDirectionPlacement&) = default;
};

// The placement of a graph's host inputs and host outputs, each direction from host offset 64.
struct HostPlacement {
  HostDirectionPlacement inputs{};
  HostDirectionPlacement outputs{};

  friend bool operator==(const HostPlacement&, const HostPlacement&) = default;
};

// Places every host binding as build_host_layout does. Fails with the error build_host_layout
// gives when the bindings themselves cannot be placed (a size that overflows, an end past 32
// bits), those of the inputs first.
[[nodiscard]] std::expected<HostPlacement, RuntimeError> place_host_bindings(
    const ExecutableGraph& graph);

}  // namespace korvo_runtime
