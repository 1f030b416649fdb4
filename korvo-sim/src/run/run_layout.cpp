/*
 * Runs a layout once on a model made for that call and returns the run or its error. Given a bare
 * layout, it goes transfer by transfer through LayoutModel; given a prepared exchange, it tries a
 * session first and falls back to LayoutModel when the session gives no answer.
 */
#include "korvo_sim/run/run_layout.hpp"

#include "korvo_sim/run/layout_model.hpp"
#include "run/session_run.hpp"

namespace korvo_sim {

std::expected<LayoutRun, RunError> run_host_layout(const korvo_runtime::ExecutableGraph& graph,
                                                   const korvo_runtime::HostLayout& layout,
                                                   std::span<const HostTensor> inputs,
                                                   std::span<const HostTensor> outputs,
                                                   const RunOptions& options) {
  LayoutModel model;
  LayoutRun run;
  if (auto ran = model.run(graph, layout, inputs, outputs, run, options); !ran) {
    return std::unexpected(std::move(ran.error()));
  }
  return run;
}

std::expected<LayoutRun, RunError> run_host_layout(
    const korvo_runtime::ExecutableGraph& graph,
    const korvo_runtime::PreparedHostExchange& prepared, std::span<const HostTensor> inputs,
    std::span<const HostTensor> outputs, const RunOptions& options) {
  // An engaged optional is final whether it holds a run or an error; only an empty one falls
  // through.
  if (auto ran = detail::run_in_session(graph, prepared, inputs, outputs, options)) {
    return std::move(*ran);
  }
  // The session refused for a reason of its own; run transfer by transfer, the failure comes
  // where the run meets it.
  LayoutModel model;
  // The second attempt starts from an empty run, so nothing the session did carries over.
  LayoutRun run;
  if (auto ran = model.run(graph, prepared, inputs, outputs, run, options); !ran) {
    return std::unexpected(std::move(ran.error()));
  }
  return run;
}

}  // namespace korvo_sim
