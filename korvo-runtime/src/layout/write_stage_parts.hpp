#pragma once

#include "korvo_runtime/records/host_transfer.hpp"
#include "layout/write_host_stages.hpp"

namespace korvo_runtime::detail {

class ThreadTeam;

// Writes a stage counted in pieces on threads: sized first, so that each piece, taken by a
// member of `team`, writes straight into its final place, walking its bindings from where its
// count put it; a vector of the same size as before is not written twice, and a large stage of
// plain slices that fits it is stored past the cache.
void write_stage_parts(const StageToWrite& stage, const HostTransfer& command, ThreadTeam& team);

}  // namespace korvo_runtime::detail
