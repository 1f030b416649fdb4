#pragma once

#include <expected>

#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/runtime_error.hpp"

namespace korvo_runtime::detail {

// build_host_layout into `layout`, also handing the placement it makes on its way to
// `placement` (when given), as place_host_bindings gives it. On error `layout` is unchanged and
// `placement` holds nothing of use.
[[nodiscard]] std::expected<void, RuntimeError> build_placed_host_layout(
    const ExecutableGraph& graph, HostLayout& layout, const HostLayoutOptions& options,
    HostPlacement* placement);

}  // namespace korvo_runtime::detail
