#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvo_runtime/device/host_exchange_device.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"

namespace korvo_sim {

// The stage of a host call that a binding or a program belongs to: host inputs go in before
// host outputs come out. The model's name for the device's stage.
using CallStage = korvo_runtime::DeviceStage;

// One region slice of a graph: slice `slice` of host input or host output `binding`.
struct SliceRef {
  CallStage stage = CallStage::Input;
  std::size_t binding = 0;
  std::size_t slice = 0;

  friend bool operator==(const SliceRef&, const SliceRef&) = default;
};

enum class ConflictKind : std::uint8_t {
  // Two region slices of one stage share tile memory: whichever is written last wins.
  OverlappingSlices = 0,
  // A command read writes the command word onto a slice's bytes between their transfer and
  // the check: after a host input was written, or before a host output is read.
  CommandWord = 1,
};

// A conflict the words of a layout imply, whatever the model does.
struct LayoutConflict {
  ConflictKind kind = ConflictKind::OverlappingSlices;
  std::uint32_t tile = 0;
  std::uint64_t tile_address = 0;  // first shared byte
  std::uint64_t bytes = 0;         // shared bytes
  SliceRef slice{};
  std::optional<SliceRef> other{};            // the second slice of an overlap
  std::optional<std::size_t> command_read{};  // the stage transfer of a command word conflict

  friend bool operator==(const LayoutConflict&, const LayoutConflict&) = default;
};

// The conflicts of `graph` laid out as `layout`: each overlap of two region slices of one
// stage on one tile (an input's and an output's slice may share memory, since the stages run
// one after the other), and each command read whose command word lands on a slice as above.
[[nodiscard]] std::vector<LayoutConflict> find_layout_conflicts(
    const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout);

// e.g. "host input 1 (weights) slice 0 and host input 2 (bias) slice 1 overlap on tile 3 at
// 0x50000, 64 bytes".
[[nodiscard]] std::string conflict_text(const korvo_runtime::ExecutableGraph& graph,
                                        const LayoutConflict& conflict);

// e.g. "host input 1 (weights) slice 0".
[[nodiscard]] std::string slice_text(const korvo_runtime::ExecutableGraph& graph,
                                     const SliceRef& slice);

}  // namespace korvo_sim
