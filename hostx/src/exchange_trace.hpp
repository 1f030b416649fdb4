#pragma once

#include <string>

#include "korvo_sim/run/run_layout.hpp"

namespace korvo_hostx {

// The exchange of a run as Chrome trace event JSON: a track per tile that sent, one slice per
// host packet with its decoded header fields, in the order the model took them in.
[[nodiscard]] std::string exchange_trace(const korvo_sim::LayoutRun& run);

}  // namespace korvo_hostx
