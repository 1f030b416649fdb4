#include "run/host_area_io.hpp"

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_runtime/staging/host_staging.hpp"

namespace korvo_sim::detail {
namespace {

using korvo_package::HostSlice;

std::optional<std::uint64_t> area_offset(const HostSlice& slice) {
  return korvo_exchange::checked_mul(std::uint64_t{slice.page},
                                     std::uint64_t{korvo_exchange::HOST_PAGE_BYTES})
      .and_then(
          [&](std::uint64_t base) { return korvo_exchange::checked_add(base, slice.page_offset); });
}

std::span<const HostSlice> stage_slices(const korvo_runtime::HostLayout& layout, bool outputs) {
  if (layout.protocol.calls.empty()) {
    return {};
  }
  const korvo_package::HostCall& call = layout.protocol.calls.front();
  return outputs ? call.outputs : call.inputs;
}

RunError staging_error(const korvo_runtime::RuntimeError& error) {
  return RunError{.kind = RunError::Kind::Staging, .message = error.message(), .runtime = error};
}

}  // namespace

std::expected<StagedArea, RunError> staged_area(const korvo_runtime::ExecutableGraph& graph,
                                                const korvo_runtime::HostLayout& layout,
                                                std::span<const HostTensor> inputs) {
  auto placement = korvo_runtime::place_host_bindings(graph);
  if (!placement) {
    return std::unexpected(staging_error(placement.error()));
  }
  auto area = korvo_runtime::HostExchangeArea::create(layout.protocol);
  if (!area) {
    return std::unexpected(staging_error(area.error()));
  }
  StagedArea staged{.area = std::move(*area), .placement = std::move(*placement)};
  // A layout without host bindings has no pages and no call: nothing to stage.
  if (layout.protocol.calls.empty()) {
    return staged;
  }
  if (auto written = staged.area.write_command_word(layout.protocol.calls.front().command);
      !written) {
    return std::unexpected(staging_error(written.error()));
  }
  const std::vector<std::span<const std::byte>> tensors(inputs.begin(), inputs.end());
  if (auto copied =
          korvo_runtime::stage_host_inputs(staged.placement, layout, tensors, staged.area.bytes());
      !copied) {
    return std::unexpected(staging_error(copied.error()));
  }
  return staged;
}

std::expected<std::vector<HostTensor>, RunError> collected_outputs(
    const korvo_runtime::ExecutableGraph& graph, const StagedArea& staged,
    const korvo_runtime::HostLayout& layout) {
  std::vector<HostTensor> outputs = zero_tensors(graph.host_outputs);
  if (layout.protocol.calls.empty()) {
    return outputs;
  }
  const std::vector<std::span<std::byte>> tensors(outputs.begin(), outputs.end());
  if (auto copied = korvo_runtime::collect_host_outputs(staged.placement, layout,
                                                        staged.area.bytes(), tensors);
      !copied) {
    return std::unexpected(staging_error(copied.error()));
  }
  return outputs;
}

std::optional<HostPlace> host_place(const korvo_runtime::HostPlacement& placement,
                                    const korvo_runtime::HostLayout& layout, bool outputs,
                                    std::size_t binding, std::uint64_t byte_offset) {
  const auto& bindings = outputs ? placement.outputs.bindings : placement.inputs.bindings;
  if (binding >= bindings.size()) {
    return std::nullopt;
  }
  const std::uint64_t image_offset = bindings[binding].image_offset + byte_offset;
  const auto slices = stage_slices(layout, outputs);
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const HostSlice& slice = slices[i];
    if (slice.file_offset <= image_offset && image_offset - slice.file_offset < slice.size) {
      if (const auto at = area_offset(slice)) {
        return HostPlace{i, *at + (image_offset - slice.file_offset)};
      }
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> host_slice_at(const korvo_runtime::HostLayout& layout, bool outputs,
                                         std::uint64_t host_offset) {
  const auto slices = stage_slices(layout, outputs);
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const auto at = area_offset(slices[i]);
    if (at && *at <= host_offset && host_offset - *at < slices[i].size) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace korvo_sim::detail
