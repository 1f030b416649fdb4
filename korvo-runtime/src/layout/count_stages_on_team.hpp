#pragma once

#include <optional>

#include "korvo_runtime/records/executable_graph.hpp"
#include "layout/count_host_stages.hpp"

namespace korvo_runtime::detail {

class ThreadTeam;

// Places and counts both stages of `graph` on the members of `team`, each taking a part of the
// bindings (the inputs, then the outputs, as one sequence), and cuts each stage into parts that
// the team writes; nothing when a binding or a slice may be refused, since the one-thread count
// then finds the refusal that comes first. `count_host_stages` gives the same ends and counts.
[[nodiscard]] std::optional<CountedStages> count_stages_on_team(const ExecutableGraph& graph,
                                                                ThreadTeam& team);

}  // namespace korvo_runtime::detail
