#pragma once

#include <expected>
#include <string>

#include "failure.hpp"
#include "korvo_runtime/records/executable_graph.hpp"

namespace korvo_hostx {

// Reads the graph description at `path`: the host input and host output bindings and the
// number of schedule phases. A file that cannot be read, is not JSON, has an unknown or
// missing field, or a number out of its field's range is bad input, named in the message.
[[nodiscard]] std::expected<korvo_runtime::ExecutableGraph, Failure> read_graph_file(
    const std::string& path);

}  // namespace korvo_hostx
