#pragma once

#include "expected_placement.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"

namespace korvo_fuzz {

// The rules a layout built without error obeys, against the placement `model` of its graph:
// every host slice inside one data page and never the command page, cut from the region runs
// in order with sizes adding up per direction; `ToTile` transfers single chunks inside a page
// that cover each input run; one `ToHost` transfer per output run; identical command reads in
// both stages; pages, attach order, the one call and its phase count. Every transfer is then
// planned again, and each plan must obey the planning rules.
void require_layout_rules(const korvo_runtime::ExecutableGraph& graph,
                          const ExpectedPlacement& model, const korvo_runtime::HostLayout& layout);

}  // namespace korvo_fuzz
