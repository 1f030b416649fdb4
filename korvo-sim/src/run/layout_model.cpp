#include "korvo_sim/run/layout_model.hpp"

#include <functional>
#include <utility>

#include "run/host_area_io.hpp"
#include "run/host_packet_count.hpp"
#include "run/reused_area.hpp"
#include "run/run_checks.hpp"
#include "run/streamed_outputs.hpp"
#include "run/transfer_runner.hpp"
#include "run/verify.hpp"

namespace korvo_sim {

namespace {

// The host outputs collected into `tensors` as the output stage's programs bring them in, while
// their bytes are still in the caches, and proven as they are collected. Without a call nothing
// is collected.
class CollectedOutputs {
 public:
  CollectedOutputs(const ExchangeModel& model, const detail::AreaPlan& plan,
                   const korvo_runtime::ExecutableGraph& graph,
                   const korvo_runtime::HostLayout& layout, std::vector<HostTensor>& tensors,
                   std::vector<std::span<std::byte>>& spans)
      : model_(model), graph_(graph), tensors_(tensors) {
    // The tensors are taken before the proof's tables: taken after them, a run in a new model
    // leaves its freed tensors at the top of the heap, which the allocator gives back to the
    // system, and the next run takes and faults in all of their pages again.
    detail::prepare_outputs(graph, plan, layout, tensors);
    proof_.emplace(graph.host_outputs, model.memory());
    spans.assign(tensors.begin(), tensors.end());
    if (!layout.protocol.calls.empty()) {
      collector_.emplace(detail::output_collector(plan, layout, model.area(), spans));
    }
    if (collector_ && *collector_) {
      streamed_.emplace(model, **collector_, look_);
    }
  }

  // What collects after each program of the stage, when anything does.
  [[nodiscard]] detail::StreamedOutputs* streamed() { return streamed_ ? &*streamed_ : nullptr; }

  // After the stage: the slices not yet collected, or all of them again into a new proof when a
  // packet may have changed what was. Whether the proof holds, or the collector's refusal.
  [[nodiscard]] std::expected<bool, RunError> finish() {
    if (collector_ && !*collector_) {
      return std::unexpected(collector_->error());
    }
    if (streamed_ && streamed_->stands()) {
      (*collector_)->collect(streamed_->next(), (*collector_)->slices().size(), look_);
    } else if (streamed_) {
      proof_.emplace(graph_.host_outputs, model_.memory());
      (*collector_)->collect(0, (*collector_)->slices().size(), look_);
    }
    return proof_->proven();
  }

 private:
  const ExchangeModel& model_;
  const korvo_runtime::ExecutableGraph& graph_;
  std::vector<HostTensor>& tensors_;
  std::optional<detail::OutputProof> proof_;
  const std::function<void(const korvo_runtime::CollectedPiece&)> look_ =
      [this](const korvo_runtime::CollectedPiece& piece) {
        proof_->take(std::span(tensors_[piece.tensor]).subspan(piece.tensor_offset, piece.bytes),
                     piece.tensor, piece.tensor_offset);
      };
  std::optional<std::expected<korvo_runtime::HostOutputCollector, RunError>> collector_;
  std::optional<detail::StreamedOutputs> streamed_;
};

}  // namespace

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
  // A log kept from an earlier run grows only as far as a larger layout takes it.
  if (run.log.packets.capacity() == 0) {
    run.log.packets.reserve(detail::host_packets_to_reserve(layout, area_bytes.size()));
  }
  model_.restart(area_bytes, std::move(run.log));
  model_.attach_pages(layout.protocol.attach_order);
  area_->watch(model_);
  if (auto ran = run_stage(checks, areas, layout, CallStage::Input, run, options, nullptr); !ran) {
    return ran;
  }
  return checks.end_inputs(model_, inputs, run.programs);
}

// The output stage: the outputs placed at their region slices, every output transfer run, and
// the outputs collected. Whether the proof holds for all of them.
std::expected<bool, RunError> LayoutModel::run_outputs(
    detail::RunChecks& checks, const PacketAreas& areas,
    const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout,
    std::span<const HostTensor> outputs, LayoutRun& run, const RunOptions& options) {
  if (auto placed = checks.place_outputs(model_.memory(), outputs); !placed) {
    return std::unexpected(placed.error());
  }
  CollectedOutputs collected(model_, checks.plan(), graph, layout, outputs_, output_spans_);
  if (auto ran = run_stage(checks, areas, layout, CallStage::Output, run, options,
                           collected.streamed());
      !ran) {
    return std::unexpected(ran.error());
  }
  if (auto read = checks.end_outputs(); !read) {
    return std::unexpected(read.error());
  }
  area_->zero_unwritten(model_);
  const auto proven = collected.finish();
  if (proven) {
    run.outputs = std::move(outputs_);
  }
  return proven;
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
