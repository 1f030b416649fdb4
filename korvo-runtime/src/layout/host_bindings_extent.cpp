#include <optional>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/planning/host_transfer_cut.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "layout/counted_stage.hpp"
#include "layout/host_bindings_extent.hpp"
#include "layout/host_slice_count.hpp"
#include "layout/place_bindings.hpp"

namespace korvo_runtime {
namespace detail {
namespace {

// The host slices and host-to-tile chunks of one region slice at `host_offset`; nothing for a
// slice that does not fit the 32-bit host offsets, which placing it refuses.
void count_slice_records(HostBindingsExtent& extent, std::optional<std::uint32_t> host_offset,
                         std::uint64_t size) {
  const auto bytes = korvo_exchange::checked_narrow<std::uint32_t>(size);
  const auto end =
      host_offset && bytes ? korvo_exchange::checked_add(*host_offset, *bytes) : std::nullopt;
  if (!end || *bytes == 0) {
    return;
  }
  extent.host_slices += host_slice_count(*host_offset, *bytes);
  extent.to_tile_chunks += korvo_exchange::host_transfer_chunk_count(
      *host_offset, *bytes, korvo_exchange::HOST_TO_TILE_LONG_MAX_BYTES);
}

}  // namespace

HostBindingsExtent host_bindings_extent(std::span<const korvo_package::Binding> bindings,
                                        const HostDirectionPlacement& placement) {
  HostBindingsExtent extent;
  for (std::size_t index = 0; index < bindings.size(); ++index) {
    prefetch_slices_ahead(bindings, index);
    const std::uint64_t base = placement.bindings[index].host_offset;
    for (const korvo_package::RegionSlice& slice : bindings[index].slices) {
      count_slice_records(extent, host_offset_at(base, slice.file_offset), slice.size);
    }
    extent.region_slices += bindings[index].slices.size();
  }
  return extent;
}

std::size_t stage_transfer_count(const HostBindingsExtent& extent, HostDirection direction) {
  // As many as a stage with bindings holds, with the inputs' trailing command read that a
  // schedule with phases adds.
  const bool inputs = direction == HostDirection::ToTile;
  return stage_transfers(
      true, RecordCounts{.transfers = inputs ? extent.to_tile_chunks : extent.region_slices},
      inputs);
}

}  // namespace detail

std::expected<std::uint32_t, RuntimeError> host_bindings_end(
    std::span<const korvo_package::Binding> bindings, std::uint32_t start) {
  // Without a direction of its own, the image sum (which cannot overflow here) takes the
  // inputs' message.
  return detail::without_reason(detail::place_bindings(
      bindings, start, HOST_INPUT_SIZE_OVERFLOW, [](std::size_t, const HostBindingPlacement&) {}));
}

}  // namespace korvo_runtime
