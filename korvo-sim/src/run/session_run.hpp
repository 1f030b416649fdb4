#pragma once

#include <expected>
#include <optional>
#include <span>

#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/staging/prepared_host_exchange.hpp"
#include "korvo_sim/run/host_tensors.hpp"
#include "korvo_sim/run/run_error.hpp"
#include "korvo_sim/run/run_layout.hpp"

namespace korvo_sim::detail {

// Runs the layout of `prepared` as one call of a host exchange session on the model as its
// device, and checks it as run_host_layout does: the same checks at the same points, met in the
// same order, as the device tells the checks before and after each program and between the
// stages. Nothing when the session refuses for a reason of its own (the programs it assembles
// all at once, or its staging): then only a run transfer by transfer meets the failures in the
// order run_host_layout reports them.
[[nodiscard]] std::optional<std::expected<LayoutRun, RunError>> run_in_session(
    const korvo_runtime::ExecutableGraph& graph,
    const korvo_runtime::PreparedHostExchange& prepared, std::span<const HostTensor> inputs,
    std::span<const HostTensor> outputs, const RunOptions& options);

}  // namespace korvo_sim::detail
