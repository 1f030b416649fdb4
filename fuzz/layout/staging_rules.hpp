#pragma once

#include "expected_placement.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"

namespace korvo_fuzz {

// The rules of the placement and the staging of a layout built without error, against the
// placement `model` of its graph: every region slice lies where place_host_bindings puts its
// binding; and, for a layout of a few pages, staged inputs land at the model's host offsets
// with no other byte of the area written, and collected outputs hold the area's bytes at those
// offsets with no other byte of the tensors written.
void require_staging_rules(const korvo_runtime::ExecutableGraph& graph,
                           const ExpectedPlacement& model, const korvo_runtime::HostLayout& layout);

}  // namespace korvo_fuzz
