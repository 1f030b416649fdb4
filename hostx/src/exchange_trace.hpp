#pragma once

#include <ostream>

#include "korvo_sim/run/run_layout.hpp"

namespace korvo_hostx {

// The exchange of a run as Chrome trace event JSON: a track per tile that sent, one slice per
// host packet with its decoded header fields, in the order the model took them in. Written to
// `out` event by event.
void write_exchange_trace(std::ostream& out, const korvo_sim::LayoutRun& run);

}  // namespace korvo_hostx
