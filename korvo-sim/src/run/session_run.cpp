/*
 * Runs a prepared layout as one session call on a model device, with the run's checks hooked into
 * the device's callbacks. The device reports each program by stage and position, which
 * SessionChecks maps back to transfers, and it calls in once more between the stages. Callbacks
 * can only pass back text, so the full error of a failed check is kept aside and looked up when
 * the session call fails. What the session refuses by itself ends in an empty result.
 */
#include "run/session_run.hpp"

#include <string>
#include <utility>
#include <vector>

#include "korvo_runtime/session/host_exchange_session.hpp"
#include "korvo_sim/device/model_device.hpp"
#include "run/run_checks.hpp"
#include "run/transfer_runner.hpp"

namespace korvo_sim::detail {
namespace {

using korvo_runtime::DeviceStage;
using korvo_runtime::SessionProgram;

// The checks, told by the device where the call stands. A check that fails stops the device
// and is kept, to be reported in place of the device's failure.
class SessionChecks {
 public:
  SessionChecks(RunChecks& checks, const korvo_runtime::HostLayout& layout,
                std::span<const HostTensor> inputs, std::span<const HostTensor> outputs)
      : checks_(checks), layout_(layout), inputs_(inputs), outputs_(outputs) {}

  // Has to be called after the session is created and before it runs, because the callbacks read
  // the device and the program lists set here.
  void use(const ModelDevice& device, std::span<const SessionProgram> programs) {
    device_ = &device;
    for (const SessionProgram& program : programs) {
      // Programs are kept per stage in the session's order, since the device's position is used as
      // an index into these lists.
      stages_[static_cast<std::size_t>(program.stage)].push_back(program);
      runs_.push_back(ProgramRun{.stage = program.stage,
                                 .transfer = program.transfer,
                                 .role = program.part.role,
                                 .tile = program.part.tile,
                                 .packet_address = program.packet_address});
    }
  }

  // Before the first program of each transfer and after its last one.
  std::expected<void, std::string> at(DeviceStage stage, std::size_t position,
                                      ProgramPoint point) {
    const auto& programs = stages_[static_cast<std::size_t>(stage)];
    const std::size_t transfer = programs[position].transfer;
    if (point == ProgramPoint::Before) {
      // A transfer may take several programs in a row, and only the first triggers the check. For
      // programs of transfers 0, 0, 1, the check before runs at positions 0 and 2, and the check
      // after at 1 and 2.
      if (position > 0 && programs[position - 1].transfer == transfer) {
        return {};
      }
      return kept(checks_.before_transfer(device_->model(), stage, transfer));
    }
    if (position + 1 < programs.size() && programs[position + 1].transfer == transfer) {
      return {};
    }
    return kept(checks_.after_transfer(device_->model(), stage, transfer));
  }

  // Between the stages, where kernels would compute.
  std::expected<void, std::string> between_stages(TileMemory& memory) {
    // The inputs are compared first, since placing the outputs may overwrite them.
    if (auto ended = kept(checks_.end_inputs(device_->model(), inputs_, runs_)); !ended) {
      return ended;
    }
    return kept(checks_.place_outputs(memory, outputs_));
  }

  // What a failed call reports: the check that stopped it, or the model's error, named by the
  // program that met it; nothing for a refusal of the session's own.
  [[nodiscard]] std::optional<RunError> failure(const korvo_runtime::HostSessionError& error) const {
    // A failed check comes first: the session only saw its message, while this holds the kind and
    // details.
    if (failure_) {
      return failure_;
    }
    const auto& model_error = device_->model_error();
    // The model's error is reported only when the session blames the device and names the stage,
    // transfer and part, all of which the report needs.
    if (error.kind != korvo_runtime::HostSessionError::Kind::Device || !model_error ||
        !error.stage || !error.transfer || !error.part) {
      return std::nullopt;
    }
    const auto& transfers = *error.stage == DeviceStage::Input ? layout_.inputs : layout_.outputs;
    return model_failure(transfers[*error.transfer], *error.stage, *error.transfer,
                         *error.part, *model_error);
  }

  [[nodiscard]] std::vector<ProgramRun> take_runs() && { return std::move(runs_); }

 private:
  std::expected<void, std::string> kept(std::expected<void, RunError> checked) {
    if (checked) {
      return {};
    }
    // The message is read from failure_ after the move, as checked no longer holds it.
    failure_ = std::move(checked.error());
    return std::unexpected(failure_->message);
  }

  RunChecks& checks_;
  const korvo_runtime::HostLayout& layout_;
  std::span<const HostTensor> inputs_;
  std::span<const HostTensor> outputs_;
  const ModelDevice* device_ = nullptr;
  std::vector<SessionProgram> stages_[2];
  std::vector<ProgramRun> runs_;
  std::optional<RunError> failure_;
};

}  // namespace

std::optional<std::expected<LayoutRun, RunError>> run_in_session(
    const korvo_runtime::ExecutableGraph& graph,
    const korvo_runtime::PreparedHostExchange& prepared, std::span<const HostTensor> inputs,
    std::span<const HostTensor> outputs, const RunOptions& options) {
  auto checks =
      RunChecks::begin(graph, prepared.layout(), &prepared, inputs, outputs, options);
  // A refusal here is a final error, not an empty result, so the caller does not try the run
  // again.
  if (!checks) {
    return std::unexpected(std::move(checks.error()));
  }
  SessionChecks watch(*checks, prepared.layout(), inputs, outputs);
  // Both callbacks hold watch by reference, so it is declared before the device and outlives it.
  ModelDevice device([&](TileMemory& memory) { return watch.between_stages(memory); },
                     [&](DeviceStage stage, std::size_t position, ProgramPoint point) {
                       return watch.at(stage, position, point);
                     });
  auto session = korvo_runtime::HostExchangeSession::create(
      graph, prepared, device, {.split = options.split, .command_word = options.command_word});
  if (!session) {
    return std::nullopt;
  }
  watch.use(device, session->programs());
  // The session writes into these tensors; `outputs` holds the expected bytes, which are placed in
  // tile memory between the stages.
  std::vector<HostTensor> collected = zero_tensors(graph.host_outputs);
  const std::vector<std::span<const std::byte>> in(inputs.begin(), inputs.end());
  // These spans point into the buffers of collected, which therefore stays untouched until the
  // session has run.
  const std::vector<std::span<std::byte>> out(collected.begin(), collected.end());
  if (auto ran = session->run(in, out); !ran) {
    if (auto failure = watch.failure(ran.error())) {
      return std::unexpected(std::move(*failure));
    }
    return std::nullopt;
  }
  // No callback marks the end of the output stage, so its command reads are finished here, once
  // the call has succeeded.
  if (auto read = checks->end_outputs(); !read) {
    return std::unexpected(std::move(read.error()));
  }
  LayoutRun run{.outputs = std::move(collected),
                .programs = std::move(watch).take_runs(),
                .log = device.model().log()};
  // No proof took the outputs as they were collected, so false makes the verdict compare them,
  // unless an earlier mismatch was found.
  checks->verdict(device.model(), false, run);
  return run;
}

}  // namespace korvo_sim::detail
