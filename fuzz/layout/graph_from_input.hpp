#pragma once

#include "fuzz_input.hpp"
#include "korvo_runtime/records/executable_graph.hpp"

namespace korvo_fuzz {

// A bounded graph for the layout builder: up to 4 host inputs and 4 host outputs of up to 4
// region slices each, with tile numbers, tile addresses, file offsets and sizes drawn around the
// 16-bit, window, page and 32- and 64-bit limits; a schedule with or without phases.
[[nodiscard]] korvo_runtime::ExecutableGraph graph_from_input(FuzzInput& in);

}  // namespace korvo_fuzz
