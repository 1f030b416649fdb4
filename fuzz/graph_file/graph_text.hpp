#pragma once

#include <string>

#include "korvo_runtime/records/executable_graph.hpp"

namespace korvo_fuzz {

// A graph file that describes `graph`, for reading it back: every member written, numbers as
// JSON integers and as 0x-hex strings by turns.
[[nodiscard]] std::string graph_text(const korvo_runtime::ExecutableGraph& graph);

}  // namespace korvo_fuzz
