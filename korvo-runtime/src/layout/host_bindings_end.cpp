#include <optional>

#include "detail/narrow.hpp"
#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/planning/chunk_count.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "layout/host_area.hpp"
#include "layout/host_bindings_extent.hpp"

namespace korvo_runtime {
namespace detail {
namespace {

// The host slices and host-to-tile chunks of one region slice at `host_offset`; nothing for a
// slice that does not fit the 32-bit host offsets, which placing it refuses.
void count_slice_records(HostBindingsExtent& extent, std::optional<std::uint32_t> host_offset,
                         std::uint64_t size) {
  using korvo_exchange::HOST_PAGE_BYTES;
  const auto bytes = korvo_exchange::checked_narrow<std::uint32_t>(size);
  const auto end =
      host_offset && bytes ? korvo_exchange::checked_add(*host_offset, *bytes) : std::nullopt;
  if (!end || *bytes == 0) {
    return;
  }
  extent.host_slices += (*end - 1) / HOST_PAGE_BYTES - *host_offset / HOST_PAGE_BYTES + 1;
  extent.to_tile_chunks += korvo_exchange::host_transfer_chunk_count(
      *host_offset, *bytes, korvo_exchange::HOST_TO_TILE_LONG_MAX_BYTES);
}

}  // namespace

std::expected<HostBindingsExtent, RuntimeError> host_bindings_extent(
    std::span<const korvo_package::Binding> bindings, std::uint32_t start) {
  HostBindingsExtent extent{.end = start};
  for (std::size_t index = 0; index < bindings.size(); ++index) {
    prefetch_slices_ahead(bindings, index);
    const korvo_package::Binding& binding = bindings[index];
    // A start within 64 bytes of the 32-bit limit aligns past it, so its end is refused below.
    const std::uint64_t base = align_up(extent.end, HOST_BINDING_ALIGNMENT);
    const auto size = binding_size(binding);
    if (!size) {
      return std::unexpected(size.error());
    }
    for (const korvo_package::RegionSlice& slice : binding.slices) {
      count_slice_records(extent, host_offset_at(base, slice.file_offset), slice.size);
    }
    extent.region_slices += binding.slices.size();
    const auto end = narrow_sum<std::uint32_t>(base, *size);
    if (!end) {
      return std::unexpected(end.error());
    }
    extent.end = *end;
  }
  return extent;
}

std::size_t stage_transfer_count(const HostBindingsExtent& extent, HostDirection direction) {
  // The leading command read, and for the inputs the one that follows them when the schedule
  // has phases.
  return direction == HostDirection::ToTile ? 2 + extent.to_tile_chunks : 1 + extent.region_slices;
}

}  // namespace detail

std::expected<std::uint32_t, RuntimeError> host_bindings_end(
    std::span<const korvo_package::Binding> bindings, std::uint32_t start) {
  const auto extent = detail::host_bindings_extent(bindings, start);
  if (!extent) {
    return std::unexpected(extent.error());
  }
  return extent->end;
}

}  // namespace korvo_runtime
