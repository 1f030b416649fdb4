#pragma once

#include "endpoint_scenario.hpp"
#include "korvo_check/scenario.hpp"
#include "paging_scenario.hpp"

namespace korvo_runtime::tests {

// The self-check's scenarios, sorted by name; the report lists them in this order.
inline constexpr korvo_check::Scenario SCENARIOS[] = {
    {"tests::host_layout_pages_large_bindings_without_crossing_packets",
     host_layout_pages_large_bindings_without_crossing_packets},
    {"tests::host_layout_preserves_remote_endpoint_descriptors",
     host_layout_preserves_remote_endpoint_descriptors},
};

}  // namespace korvo_runtime::tests
