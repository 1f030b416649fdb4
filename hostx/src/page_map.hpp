#pragma once

#include <expected>
#include <string>

#include "failure.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"

namespace korvo_hostx {

// A map of the host pages, one row per page: which binding occupies which bytes of each page,
// for the inputs and the outputs side by side, and where the command word lies; a legend
// gives each binding's exact host offsets. `layout` is the one built from `graph`.
[[nodiscard]] std::expected<std::string, Failure> page_map(
    const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout);

}  // namespace korvo_hostx
