#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "korvo_package/binding.hpp"
#include "korvo_package/host_exchange.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/records/host_transfer.hpp"
#include "korvo_runtime/runtime_error.hpp"
#include "layout/host_area.hpp"

namespace korvo_runtime::detail {

class ThreadTeam;

// The records that region slices write into a stage: transfers and host slices; and how many of
// the slices took the checked step, since with none the stage is written without testing any
// slice again.
struct StageCounts {
  std::size_t transfers = 0;
  std::size_t slices = 0;
  std::size_t checked_slices = 0;

  StageCounts& operator+=(const StageCounts& more) {
    transfers += more.transfers;
    slices += more.slices;
    checked_slices += more.checked_slices;
    return *this;
  }
};

// The transfers of a stage: the command read first when it has bindings, then the records of its
// slices, then the command read again when it has a trailing one.
[[nodiscard]] inline std::size_t stage_transfers(bool has_bindings, const StageCounts& records,
                                                 bool trailing_command) {
  return (has_bindings ? 1 : 0) + records.transfers + (trailing_command ? 1 : 0);
}

// A run of a stage's bindings that one thread writes, and where its records go.
struct StagePart {
  std::size_t first_binding = 0;
  StageCounts records_before{};
};

// What one walk over a stage's bindings found: where they end, and either how many records their
// slices write or the first error among those slices in stage order.
struct StagePlan {
  std::uint32_t end = HOST_BINDING_ALIGNMENT;
  StageCounts records{};
  std::optional<RuntimeError> refusal{};
  std::vector<StagePart> parts{};  // one per thread when it runs on several, else none
};

// A binding's count of region slices when each of them is one transfer and one host slice
// wherever on the 64-byte grid the binding starts, as long as it ends within the Short headers'
// reach: a slice that is plain there and lies inside one 64-byte block (for a host input, is one
// whole block). NOT_BLOCK_PLAIN for any other binding.
inline constexpr std::uint32_t NOT_BLOCK_PLAIN = UINT32_MAX;
[[nodiscard]] std::uint32_t block_plain_slices(const korvo_package::Binding& binding,
                                               HostDirection direction);

// The plans of the host inputs and the host outputs.
struct StagePlans {
  StagePlan inputs{};
  StagePlan outputs{};
};

// Places the host inputs (ToTile) and the host outputs (ToHost), each from host offset 64,
// failing as `place_host_bindings` does, and counts what their slices write while each binding's
// slices are in the cache, or finds which slice each stage refuses first. A slice whose values
// its binding's placement already proves valid is counted with one test and no per-slice check;
// any other goes through every check of the checked stage, in order. The two stages are walked
// in turns of a few bindings, since graphs built binding by binding hold both in the same lines.
// `placement`, when given, receives the placement of both stages; it is whole only on success.
[[nodiscard]] std::expected<StagePlans, RuntimeError> plan_host_stages(
    std::span<const korvo_package::Binding> inputs, std::span<const korvo_package::Binding> outputs,
    HostPlacement* placement = nullptr);

// The same count of bindings already placed, by the members of `team`: each counts a part of
// the bindings, and the refusal is the first in stage order. `block_plain`, when not empty,
// holds block_plain_slices of every binding, whose slices a binding that ends within the Short
// reach is then counted by without reading them.
[[nodiscard]] StagePlan plan_host_stage(std::span<const korvo_package::Binding> bindings,
                                        HostDirection direction,
                                        const HostDirectionPlacement& placement, ThreadTeam& team,
                                        std::span<const std::uint32_t> block_plain = {});

// A stage to write: its bindings, the plan that found no refusal in them, and its vectors. A
// plan of several parts needs the `placement` it was counted on.
struct StageTarget {
  std::span<const korvo_package::Binding> bindings;
  HostDirection direction;
  const StagePlan* plan;
  const HostDirectionPlacement* placement;
  bool trailing_command;
  std::vector<HostTransfer>* transfers;
  std::vector<korvo_package::HostSlice>* slices;
};

// Writes both stages: when a stage has bindings, `command` first, then the records of every
// slice, then `command` again when `trailing_command` is set; the host slices go to `slices`.
// Both vectors are overwritten and keep their memory. A plan of several parts writes each part's
// records in their final place on a member of `team` of its own; stages planned on one thread
// are written in turns, as they were planned, and need no team.
void write_host_stages(const StageTarget& inputs, const StageTarget& outputs,
                       const HostTransfer& command, ThreadTeam* team);

}  // namespace korvo_runtime::detail
