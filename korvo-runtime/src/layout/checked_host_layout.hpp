#pragma once

#include <expected>

#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/runtime_error.hpp"

namespace korvo_runtime::detail {

// The layout of `graph` with every value of every slice checked on the way, one slice after the
// other: the reference that `build_host_layout` gives the same result and error as.
[[nodiscard]] std::expected<HostLayout, RuntimeError> build_checked_host_layout(
    const ExecutableGraph& graph);

}  // namespace korvo_runtime::detail
