#include "korvo_sim/run/layout_model.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_sim/run/check_layout.hpp"
#include "korvo_sim/run/packet_areas.hpp"
#include "run/command_proof.hpp"
#include "run/host_area_io.hpp"
#include "run/streamed_outputs.hpp"
#include "run/tile_places.hpp"
#include "run/transfer_runner.hpp"
#include "run/verify.hpp"

namespace korvo_sim {
namespace {

using korvo_package::Binding;
using korvo_runtime::HostTransfer;

// One tensor per binding, each exactly its binding's size.
std::expected<void, RunError> check_tensors(std::span<const Binding> bindings,
                                            std::span<const HostTensor> tensors, const char* what) {
  const auto refused = [&](std::string text) {
    return std::unexpected(RunError{.kind = RunError::Kind::Tensors, .message = std::move(text)});
  };
  if (bindings.size() != tensors.size()) {
    return refused(std::to_string(tensors.size()) + " " + what + " tensors for " +
                   std::to_string(bindings.size()) + " bindings");
  }
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    const auto size = korvo_runtime::binding_size(bindings[b]);
    if (!size || *size != tensors[b].size()) {
      return refused(std::string(what) + " tensor " + std::to_string(b) + " (" + bindings[b].name +
                     ") has " + std::to_string(tensors[b].size()) + " bytes, its binding " +
                     (size ? std::to_string(*size) : std::string("no size")));
    }
  }
  return {};
}

std::uint64_t covered_bytes(std::span<const Binding> bindings) {
  std::uint64_t bytes = 0;
  for (const Binding& binding : bindings) {
    for (const korvo_package::RegionSlice& slice : binding.slices) {
      bytes += slice.size;
    }
  }
  return bytes;
}

// Writes the host outputs into their region slices before the output stage reads them, in
// place where they fill whole blocks: the tensors outlive the run.
std::expected<void, RunError> place_outputs(ExchangeModel& model, std::span<const Binding> bindings,
                                            std::span<const HostTensor> outputs) {
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    for (std::size_t s = 0; s < bindings[b].slices.size(); ++s) {
      const korvo_package::RegionSlice& slice = bindings[b].slices[s];
      const auto bytes = std::span(outputs[b]).subspan(slice.file_offset, slice.size);
      if (!model.memory().place(slice.tile, slice.tile_address, bytes)) {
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

}  // namespace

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
  auto ran = run_stages(graph, layout, prepared, inputs, outputs, result, options);
  // What the run wrote to the area stays until a later run would read it; the tile memory is
  // forgotten when the next run starts.
  settle_area();
  if (!ran) {
    return ran;
  }
  run = std::move(result);
  return {};
}

std::span<std::byte> LayoutModel::area(std::size_t bytes) {
  if (bytes > area_capacity_) {
    area_.reset();
    area_ = std::make_unique<std::byte[]>(bytes);
    area_capacity_ = bytes;
    stale_.clear();
  }
  area_used_ = bytes;
  return {area_.get(), bytes};
}

void LayoutModel::take_staged(const korvo_runtime::HostLayout& layout,
                              std::optional<std::size_t> command_word) {
  staged_.clear();
  // Without a call, staging writes nothing.
  if (layout.protocol.calls.empty()) {
    return;
  }
  for (const korvo_package::HostSlice& slice : layout.protocol.calls.front().inputs) {
    const std::uint64_t at =
        std::uint64_t{slice.page} * korvo_exchange::HOST_PAGE_BYTES + slice.page_offset;
    staged_.emplace_back(at, at + slice.size);
  }
  if (command_word) {
    staged_.emplace_back(*command_word, *command_word + detail::COMMAND_WORD_BYTES);
  }
  detail::merge_ranges(staged_);
  // Staging wrote these bytes for this run: they are no longer left over.
  stale_ = detail::subtract_ranges(stale_, staged_);
}

void LayoutModel::take_written() {
  // The model's record only grows in a run: as long as last time, it is the same.
  const auto writes = model_.area_writes();
  if (written_ranges_ == writes.size()) {
    return;
  }
  written_ranges_ = writes.size();
  written_.assign(writes.begin(), writes.end());
  detail::merge_ranges(written_);
}

void LayoutModel::zero_stale(std::uint64_t start, std::uint64_t end) {
  end = std::min<std::uint64_t>(end, area_used_);
  // The ranges are sorted and apart, so their ends are sorted too.
  for (auto range = std::ranges::upper_bound(stale_, start, {},
                                              [](const auto& r) { return r.second; });
       range != stale_.end() && range->first < end; ++range) {
    const std::uint64_t from = std::max(range->first, start);
    const std::uint64_t to = std::min(range->second, end);
    std::memset(area_.get() + from, 0, to - from);
  }
}

void LayoutModel::zero_stale_unwritten() {
  if (stale_.empty()) {
    return;
  }
  take_written();
  stale_ = detail::subtract_ranges(stale_, written_);
  zero_stale(0, area_used_);
  // What lies past this run's area stays left over, for a later and larger one.
  std::erase_if(stale_, [&](const auto& range) { return range.second <= area_used_; });
  if (!stale_.empty() && stale_.front().first < area_used_) {
    stale_.front().first = area_used_;
  }
}

void LayoutModel::prepare_request(std::size_t host_offset, std::size_t bytes) {
  if (stale_.empty()) {
    return;
  }
  // Once this run has written the area, what is left over is only known against the packets.
  for (; scanned_packets_ < model_.log().packets.size(); ++scanned_packets_) {
    wrote_area_ = wrote_area_ || model_.log().packets[scanned_packets_].header.kind ==
                                     korvo_exchange::HostPacketKind::TileToHost;
  }
  if (wrote_area_) {
    zero_stale_unwritten();
  } else {
    zero_stale(host_offset, std::uint64_t{host_offset} + bytes);
  }
}

void LayoutModel::settle_area() {
  if (area_used_ == 0) {
    return;
  }
  take_written();
  stale_.insert(stale_.end(), staged_.begin(), staged_.end());
  stale_.insert(stale_.end(), written_.begin(), written_.end());
  detail::merge_ranges(stale_);
  staged_.clear();
  area_used_ = 0;
}

std::expected<void, RunError> LayoutModel::run_stages(const korvo_runtime::ExecutableGraph& graph,
                                                      const korvo_runtime::HostLayout& layout,
                                                      const korvo_runtime::PreparedHostExchange* prepared,
                                                      std::span<const HostTensor> inputs,
                                                      std::span<const HostTensor> outputs,
                                                      LayoutRun& run, const RunOptions& options) {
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
  const auto plan =
      prepared != nullptr ? detail::plan_area(*prepared) : detail::plan_area(graph, layout);
  if (!plan) {
    return std::unexpected(plan.error());
  }
  const std::span<std::byte> area_bytes = area(plan->bytes);
  if (auto staged = detail::stage_area(*plan, layout, options.command_word, inputs, area_bytes);
      !staged) {
    return std::unexpected(staged.error());
  }
  take_staged(layout, plan->command_word);
  run.conflicts = find_layout_conflicts(graph, layout);
  run.input_bytes = covered_bytes(graph.host_inputs);
  run.output_bytes = covered_bytes(graph.host_outputs);
  run.area_bytes = area_bytes.size();
  model_.restart(area_bytes, std::move(run.log));
  model_.attach_pages(layout.protocol.attach_order);
  scanned_packets_ = 0;
  written_ranges_ = std::nullopt;
  wrote_area_ = false;
  model_.before_area_reads(
      [this](std::size_t host_offset, std::size_t bytes) { prepare_request(host_offset, bytes); });
  ExchangeModel& model = model_;
  const PacketAreas areas(graph, layout);

  detail::CommandProof command(options.command_word, graph, layout);
  // Runs one transfer, with the command word proven before the transfer and after a read of it.
  const auto run_proven = [&](CallStage stage, std::size_t k) -> std::expected<void, RunError> {
    const HostTransfer& transfer = (stage == CallStage::Input ? layout.inputs : layout.outputs)[k];
    if (auto placed = command.before(stage, k); !placed) {
      return placed;
    }
    const std::size_t forwarded = model.log().command_words.size();
    if (auto ran = detail::run_transfer(model, areas, transfer, stage, k, options, run.programs);
        !ran) {
      return ran;
    }
    if (transfer.direction == korvo_runtime::HostDirection::CommandRead) {
      return command.after(model, forwarded, stage, k);
    }
    return {};
  };

  for (std::size_t k = 0; k < layout.inputs.size(); ++k) {
    if (auto ran = run_proven(CallStage::Input, k); !ran) {
      return ran;
    }
  }
  if (auto read = command.finish(CallStage::Input); !read) {
    return read;
  }
  // Checked now: the outputs may share the inputs' tile memory.
  const std::optional<Mismatch> input_mismatch =
      detail::check_inputs({graph, layout, plan->placement(), model, run.programs}, inputs);

  if (auto placed = place_outputs(model, graph.host_outputs, outputs); !placed) {
    return std::unexpected(placed.error());
  }
  // The outputs are collected as the programs bring them in, while their bytes are still in the
  // caches, and checked as they are collected. Without a call nothing is collected.
  detail::prepare_outputs(graph, *plan, layout, outputs_);
  output_spans_.assign(outputs_.begin(), outputs_.end());
  std::optional<detail::OutputProof> proof(std::in_place, graph.host_outputs, model.memory());
  const std::function<void(const korvo_runtime::CollectedPiece&)> look =
      [&](const korvo_runtime::CollectedPiece& piece) {
        proof->take(std::span(outputs_[piece.tensor]).subspan(piece.tensor_offset, piece.bytes),
                    piece.tensor, piece.tensor_offset);
      };
  auto collector = layout.protocol.calls.empty()
                       ? std::nullopt
                       : std::optional(detail::output_collector(*plan, layout, area_bytes,
                                                                output_spans_));
  std::optional<detail::StreamedOutputs> streamed;
  if (collector && *collector) {
    streamed.emplace(model, **collector, look);
  }
  for (std::size_t k = 0; k < layout.outputs.size(); ++k) {
    if (auto ran = run_proven(CallStage::Output, k); !ran) {
      return ran;
    }
    if (streamed) {
      streamed->after_program();
    }
  }
  if (auto read = command.finish(CallStage::Output); !read) {
    return read;
  }
  zero_stale_unwritten();
  if (collector && !*collector) {
    return std::unexpected(collector->error());
  }
  if (streamed && streamed->stands()) {
    (*collector)->collect(streamed->next(), (*collector)->slices().size(), look);
  } else if (streamed) {
    // A packet may have changed what was collected: all of it again, into a new proof.
    proof.emplace(graph.host_outputs, model.memory());
    (*collector)->collect(0, (*collector)->slices().size(), look);
  }
  run.outputs = std::move(outputs_);
  const detail::RunView done{graph, layout, plan->placement(), model, run.programs};
  run.mismatch = detail::check_writes(done, CallStage::Input);
  if (!run.mismatch) {
    run.mismatch = input_mismatch;
  }
  if (!run.mismatch) {
    run.mismatch = detail::check_writes(done, CallStage::Output);
  }
  if (!run.mismatch && !proof->proven()) {
    run.mismatch = detail::check_outputs(done, run.outputs);
  }
  run.tile_bytes = model.memory().touched_bytes();
  run.log = std::move(model).take_log();
  return {};
}

}  // namespace korvo_sim
