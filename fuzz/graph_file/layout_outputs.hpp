#pragma once

#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"

namespace korvo_fuzz {

// The three outputs of `korvo-hostx layout` for `layout`, built from `graph`, agree with it and
// with each other: the JSON reads back as the same layout, the tables have a row per transfer,
// host slice and page and the summary of the protocol, and the page map a row per page whose
// marked cells lie in the host slices of their direction.
void require_outputs_agree(const korvo_runtime::ExecutableGraph& graph,
                           const korvo_runtime::HostLayout& layout);

}  // namespace korvo_fuzz
