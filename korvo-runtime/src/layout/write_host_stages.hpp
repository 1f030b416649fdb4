#pragma once

#include <span>
#include <vector>

#include "korvo_package/binding.hpp"
#include "korvo_package/host_exchange.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/records/host_transfer.hpp"
#include "layout/counted_stage.hpp"

namespace korvo_runtime::detail {

class ThreadTeam;

// A stage to write: its bindings, their count that found no refusal in them, and its vectors.
// `placement`, when given, receives the placement of every binding of a stage counted in pieces
// (its vector sized already): a count on one thread placed them on its way.
struct StageToWrite {
  std::span<const korvo_package::Binding> bindings;
  HostDirection direction;
  const CountedStage* counted;
  HostDirectionPlacement* placement;
  bool trailing_command;
  std::vector<HostTransfer>* transfers;
  std::vector<korvo_package::HostSlice>* slices;
};

// Writes both stages: when a stage has bindings, `command` first, then the records of every
// slice, then `command` again when `trailing_command` is set; the host slices go to `slices`.
// Both vectors are overwritten and keep their memory. A stage counted in pieces has each
// piece's records written in their final place by a member of `team` (write_stage_parts);
// stages counted on one thread are written in turns, as they were counted, and need no team.
void write_host_stages(const StageToWrite& inputs, const StageToWrite& outputs,
                       const HostTransfer& command, ThreadTeam* team);

}  // namespace korvo_runtime::detail
