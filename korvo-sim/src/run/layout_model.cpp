#include "korvo_sim/run/layout_model.hpp"

#include <functional>
#include <utility>

#include "run/host_area_io.hpp"
#include "run/reused_area.hpp"
#include "run/run_checks.hpp"
#include "run/streamed_outputs.hpp"
#include "run/transfer_runner.hpp"
#include "run/verify.hpp"

namespace korvo_sim {

LayoutModel::LayoutModel() : area_(std::make_unique<detail::ReusedArea>()) {}
LayoutModel::~LayoutModel() = default;

std::expected<void, RunError> LayoutModel::run(const korvo_runtime::ExecutableGraph& graph,
                                               const korvo_runtime::HostLayout& layout,
                                               std::span<const HostTensor> inputs,
                                               std::span<const HostTensor> outputs,
                                               LayoutRun& run, const RunOptions& options) {
  return run_layout(graph, layout, nullptr, inputs, outputs, run, options);
}

std::expected<void, RunError> LayoutModel::run(const korvo_runtime::ExecutableGraph& graph,
                                               const korvo_runtime::PreparedHostExchange& prepared,
                                               std::span<const HostTensor> inputs,
                                               std::span<const HostTensor> outputs,
                                               LayoutRun& run, const RunOptions& options) {
  return run_layout(graph, prepared.layout(), &prepared, inputs, outputs, run, options);
}

std::expected<void, RunError> LayoutModel::run_layout(
    const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout,
    const korvo_runtime::PreparedHostExchange* prepared, std::span<const HostTensor> inputs,
    std::span<const HostTensor> outputs, LayoutRun& run, const RunOptions& options) {
  // The result handed in lends its memory to this one, and holds nothing until it succeeds.
  if (!run.outputs.empty()) {
    outputs_ = std::move(run.outputs);
  }
  LayoutRun result{.programs = std::move(run.programs), .log = std::move(run.log)};
  result.programs.clear();
  run = LayoutRun{};
  auto ran = run_steps(graph, layout, prepared, inputs, outputs, result, options);
  // What the run wrote to the area stays until a later run would read it; the tile memory is
  // forgotten when the next run starts.
  area_->settle(model_);
  if (!ran) {
    return ran;
  }
  run = std::move(result);
  return {};
}

// The checks before anything runs, the input stage, the output stage and the verdict.
std::expected<void, RunError> LayoutModel::run_steps(
    const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout,
    const korvo_runtime::PreparedHostExchange* prepared, std::span<const HostTensor> inputs,
    std::span<const HostTensor> outputs, LayoutRun& run, const RunOptions& options) {
  auto checks = detail::RunChecks::begin(graph, layout, prepared, inputs, outputs, options);
  if (!checks) {
    return std::unexpected(std::move(checks.error()));
  }
  const PacketAreas& areas = checks->packet_areas();
  if (auto ran = run_inputs(*checks, areas, layout, inputs, run, options); !ran) {
    return ran;
  }
  const auto proven = run_outputs(*checks, areas, graph, layout, outputs, run, options);
  if (!proven) {
    return std::unexpected(proven.error());
  }
  checks->verdict(model_, *proven, run);
  run.log = std::move(model_).take_log();
  return {};
}

// The input stage: the command word and the inputs staged into the area, the pages attached,
// every input transfer run, and the inputs checked where they belong.
std::expected<void, RunError> LayoutModel::run_inputs(detail::RunChecks& checks,
                                                      const PacketAreas& areas,
                                                      const korvo_runtime::HostLayout& layout,
                                                      std::span<const HostTensor> inputs,
                                                      LayoutRun& run, const RunOptions& options) {
  const std::span<std::byte> area_bytes = area_->take(checks.plan().bytes);
  if (auto staged =
          detail::stage_area(checks.plan(), layout, options.command_word, inputs, area_bytes);
      !staged) {
    return staged;
  }
  area_->take_staged(layout, checks.plan().command_word);
  model_.restart(area_bytes, std::move(run.log));
  model_.attach_pages(layout.protocol.attach_order);
  area_->watch(model_);
  if (auto ran = run_stage(checks, areas, layout, CallStage::Input, run, options, nullptr); !ran) {
    return ran;
  }
  return checks.end_inputs(model_, inputs, run.programs);
}

// The output stage: the outputs placed at their region slices, every output transfer run, and
// the outputs collected as the programs bring them in, while their bytes are still in the
// caches, and proven as they are collected. Whether the proof holds for all of them.
std::expected<bool, RunError> LayoutModel::run_outputs(
    detail::RunChecks& checks, const PacketAreas& areas,
    const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout,
    std::span<const HostTensor> outputs, LayoutRun& run, const RunOptions& options) {
  if (auto placed = checks.place_outputs(model_.memory(), outputs); !placed) {
    return std::unexpected(placed.error());
  }
  detail::prepare_outputs(graph, checks.plan(), layout, outputs_);
  output_spans_.assign(outputs_.begin(), outputs_.end());
  std::optional<detail::OutputProof> proof(std::in_place, graph.host_outputs, model_.memory());
  const std::function<void(const korvo_runtime::CollectedPiece&)> look =
      [&](const korvo_runtime::CollectedPiece& piece) {
        proof->take(std::span(outputs_[piece.tensor]).subspan(piece.tensor_offset, piece.bytes),
                    piece.tensor, piece.tensor_offset);
      };
  // Without a call nothing is collected.
  auto collector = layout.protocol.calls.empty()
                       ? std::nullopt
                       : std::optional(detail::output_collector(checks.plan(), layout,
                                                                model_.area(), output_spans_));
  std::optional<detail::StreamedOutputs> streamed;
  if (collector && *collector) {
    streamed.emplace(model_, **collector, look);
  }
  if (auto ran = run_stage(checks, areas, layout, CallStage::Output, run, options,
                           streamed ? &*streamed : nullptr);
      !ran) {
    return std::unexpected(ran.error());
  }
  if (auto read = checks.end_outputs(); !read) {
    return std::unexpected(read.error());
  }
  area_->zero_unwritten(model_);
  if (collector && !*collector) {
    return std::unexpected(collector->error());
  }
  if (streamed && streamed->stands()) {
    (*collector)->collect(streamed->next(), (*collector)->slices().size(), look);
  } else if (streamed) {
    // A packet may have changed what was collected: all of it again, into a new proof.
    proof.emplace(graph.host_outputs, model_.memory());
    (*collector)->collect(0, (*collector)->slices().size(), look);
  }
  run.outputs = std::move(outputs_);
  return proof->proven();
}

// Every transfer of `stage` in order, with the command word checked around it; each output
// transfer's bytes streamed out after it.
std::expected<void, RunError> LayoutModel::run_stage(detail::RunChecks& checks,
                                                     const PacketAreas& areas,
                                                     const korvo_runtime::HostLayout& layout,
                                                     CallStage stage, LayoutRun& run,
                                                     const RunOptions& options,
                                                     detail::StreamedOutputs* streamed) {
  const auto& transfers = stage == CallStage::Input ? layout.inputs : layout.outputs;
  for (std::size_t k = 0; k < transfers.size(); ++k) {
    if (auto ready = checks.before_transfer(model_, stage, k); !ready) {
      return ready;
    }
    if (auto ran =
            detail::run_transfer(model_, areas, transfers[k], stage, k, options, run.programs);
        !ran) {
      return ran;
    }
    if (auto read = checks.after_transfer(model_, stage, k); !read) {
      return read;
    }
    if (streamed != nullptr) {
      streamed->after_program();
    }
  }
  return {};
}

}  // namespace korvo_sim
