/*
 * Checks a run of a layout in steps that share one object. begin refuses a bad layout, tensors or
 * memory need before anything runs and builds the plan and packet areas the later steps use; the
 * other calls then follow the run transfer by transfer and stage by stage. A broken rule comes
 * back as an error at once, while a wrong byte is kept as a mismatch for verdict. The order
 * matters: end_inputs has to compare the inputs before place_outputs writes to tile memory.
 */
#include "run/run_checks.hpp"

#include <string>
#include <utility>

#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_sim/run/check_layout.hpp"
#include "korvo_sim/run/layout_conflicts.hpp"
#include "run/tile_memory_bound.hpp"
#include "run/verify.hpp"

namespace korvo_sim::detail {
namespace {

using korvo_package::Binding;

// One tensor per binding, each exactly its binding's size.
std::expected<void, RunError> check_tensors(std::span<const Binding> bindings,
                                            std::span<const HostTensor> tensors, const char* what) {
  const auto refused = [&](std::string text) {
    return std::unexpected(RunError{.kind = RunError::Kind::Tensors, .message = std::move(text)});
  };
  // The counts are compared first, so the loop below can index both spans with one counter.
  if (bindings.size() != tensors.size()) {
    return refused(std::to_string(tensors.size()) + " " + what + " tensors for " +
                   std::to_string(bindings.size()) + " bindings");
  }
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    // A binding whose size cannot be told is refused like a wrong one, so once this passes each
    // tensor matches its binding: 4000 bytes for a binding of 4096 are refused.
    const auto size = korvo_runtime::binding_size(bindings[b]);
    if (!size || *size != tensors[b].size()) {
      return refused(std::string(what) + " tensor " + std::to_string(b) + " (" + bindings[b].name +
                     ") has " + std::to_string(tensors[b].size()) + " bytes, its binding " +
                     (size ? std::to_string(*size) : std::string("no size")));
    }
  }
  return {};
}

// Adds up the slice sizes as they stand: slices of 64 and 32 bytes give 96, and bytes that two
// slices share count twice.
std::uint64_t covered_bytes(std::span<const Binding> bindings) {
  std::uint64_t bytes = 0;
  for (const Binding& binding : bindings) {
    for (const korvo_package::RegionSlice& slice : binding.slices) {
      bytes += slice.size;
    }
  }
  return bytes;
}

}  // namespace

std::expected<RunChecks, RunError> RunChecks::begin(
    const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout,
    const korvo_runtime::PreparedHostExchange* prepared, std::span<const HostTensor> inputs,
    std::span<const HostTensor> outputs, const RunOptions& options) {
  if (auto checked = check_host_layout(graph, layout); !checked) {
    return std::unexpected(RunError{.kind = RunError::Kind::Layout,
                                    .message = checked.error().text(),
                                    .finding = checked.error(),
                                    .notes = {checked.error().rule}});
  }
  if (auto valid = check_tensors(graph.host_inputs, inputs, "input"); !valid) {
    return std::unexpected(valid.error());
  }
  if (auto valid = check_tensors(graph.host_outputs, outputs, "output"); !valid) {
    return std::unexpected(valid.error());
  }
  auto plan = prepared != nullptr ? plan_area(*prepared) : plan_area(graph, layout);
  if (!plan) {
    return std::unexpected(std::move(plan.error()));
  }
  // The memory bound is taken from the same areas the returned checks keep, so it holds for the
  // addresses packet_areas() hands out later.
  PacketAreas areas(graph, layout);
  if (auto bounded = check_tile_memory(graph, layout, areas, options.split); !bounded) {
    return std::unexpected(std::move(bounded.error()));
  }
  // The result keeps pointers to the graph and the layout, so both must outlive it.
  return RunChecks(graph, layout, std::move(*plan), std::move(areas), options.command_word);
}

std::expected<void, RunError> RunChecks::before_transfer(const ExchangeModel& model,
                                                         CallStage stage, std::size_t index) {
  // Counts the command words logged before the transfer, so that after_transfer can tell its own
  // from earlier ones: with 3 logged here, a fourth belongs to this transfer.
  forwarded_ = model.log().command_words.size();
  return command_.before(stage, index);
}

std::expected<void, RunError> RunChecks::after_transfer(const ExchangeModel& model,
                                                        CallStage stage, std::size_t index) {
  const auto& transfers = stage == CallStage::Input ? layout_->inputs : layout_->outputs;
  if (transfers[index].direction != korvo_runtime::HostDirection::CommandRead) {
    return {};
  }
  return command_.after(model, forwarded_, stage, index);
}

std::expected<void, RunError> RunChecks::end_inputs(const ExchangeModel& model,
                                                    std::span<const HostTensor> inputs,
                                                    std::span<const ProgramRun> programs) {
  if (auto read = command_.finish(CallStage::Input); !read) {
    return read;
  }
  // A wrong input does not stop the run; the mismatch waits here for verdict.
  input_mismatch_ = check_inputs({*graph_, *layout_, plan_.placement(), model, programs}, inputs);
  return {};
}

std::expected<void, RunError> RunChecks::place_outputs(TileMemory& memory,
                                                       std::span<const HostTensor> outputs) const {
  const auto& bindings = graph_->host_outputs;
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    for (std::size_t s = 0; s < bindings[b].slices.size(); ++s) {
      const korvo_package::RegionSlice& slice = bindings[b].slices[s];
      // The file offset counts from the start of the binding's tensor: offset 4096 and size 512
      // take bytes 4096 to 4607. subspan checks no bounds, so the slice has to lie inside the
      // tensor.
      const auto bytes = std::span(outputs[b]).subspan(slice.file_offset, slice.size);
      if (!memory.place(slice.tile, slice.tile_address, bytes)) {
        return std::unexpected(
            RunError{.kind = RunError::Kind::Placement,
                     .message = "host output " + std::to_string(b) + " (" + bindings[b].name +
                                ") slice " + std::to_string(s) +
                                " lies outside the memory of tile " + std::to_string(slice.tile)});
      }
    }
  }
  return {};
}

std::expected<void, RunError> RunChecks::end_outputs() const {
  return command_.finish(CallStage::Output);
}

void RunChecks::verdict(const ExchangeModel& model, bool outputs_proven, LayoutRun& run) const {
  const korvo_runtime::ExecutableGraph& graph = *graph_;
  run.conflicts = find_layout_conflicts(graph, *layout_);
  run.input_bytes = covered_bytes(graph.host_inputs);
  run.output_bytes = covered_bytes(graph.host_outputs);
  run.area_bytes = plan_.bytes;
  // The view reads run.programs, so the caller fills in the programs and outputs before asking for
  // the verdict.
  const RunView done{graph, *layout_, plan_.placement(), model, run.programs};
  run.mismatch = check_writes(done, CallStage::Input);
  // The first mismatch found stands, and each later check runs only while there is none.
  if (!run.mismatch) {
    run.mismatch = input_mismatch_;
  }
  if (!run.mismatch) {
    run.mismatch = check_writes(done, CallStage::Output);
  }
  if (!run.mismatch && !outputs_proven) {
    run.mismatch = check_outputs(done, run.outputs);
  }
  run.tile_bytes = model.memory().touched_bytes();
}

}  // namespace korvo_sim::detail
