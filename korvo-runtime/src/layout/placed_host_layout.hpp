#pragma once

#include <expected>

#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/runtime_error.hpp"

namespace korvo_runtime::detail {

class ThreadTeam;

// build_host_layout into `layout`, also handing the placement it makes on its way to
// `placement` (when given), as place_host_bindings gives it. On error `layout` is unchanged and
// `placement` holds nothing of use. With options.threads above 1 the passes run on `team` when
// one is given, instead of a team of their own.
[[nodiscard]] std::expected<void, RuntimeError> build_placed_host_layout(
    const ExecutableGraph& graph, HostLayout& layout, const HostLayoutOptions& options,
    HostPlacement* placement, ThreadTeam* team = nullptr);

}  // namespace korvo_runtime::detail
