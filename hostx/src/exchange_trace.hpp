#pragma once

#include <ostream>

#include "korvo_sim/run/run_layout.hpp"

namespace korvo_hostx {

// The exchange of a run as Chrome trace event JSON: the process named as the host exchange, a
// track per tile that sent, named for its tile, and in the order the model took them in one
// slice per host packet with its decoded header fields, per control or xreq pair and per
// command word a command read sent on. Written to `out` event by event.
void write_exchange_trace(std::ostream& out, const korvo_sim::LayoutRun& run);

}  // namespace korvo_hostx
