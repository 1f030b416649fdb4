#include "layout/checked_host_stage.hpp"

#include <algorithm>

#include "detail/narrow.hpp"
#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "layout/host_area.hpp"
#include "layout/host_bindings_extent.hpp"

namespace korvo_runtime::detail {
namespace {

// The most records of each kind a stage reserves before it has placed its slices.
constexpr std::size_t MAX_RESERVED_RECORDS = std::size_t{1} << 20;

// Host-to-tile data goes as the planned chunks; tile-to-host data is only checked here, as one
// transfer, because its programs plan it again. The chunks go straight into the transfers, so
// that no plan is built per slice.
std::expected<void, RuntimeError> append_slice_transfers(
    std::vector<HostTransfer>& transfers, HostDirection direction, std::uint16_t tile,
    std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes) {
  if (direction == HostDirection::ToHost) {
    const auto checked =
        korvo_exchange::check_tile_to_host_plan(tile, tile_address, host_offset, bytes);
    if (!checked) {
      return std::unexpected(RuntimeError::exchange(checked.error()));
    }
    transfers.push_back(HostTransfer{.direction = HostDirection::ToHost,
                                     .physical_tile = tile,
                                     .tile_address = tile_address,
                                     .host_offset = host_offset,
                                     .bytes = bytes});
    return {};
  }
  const auto planned = korvo_exchange::for_each_host_to_tile_chunk(
      tile, tile_address, host_offset, bytes,
      [&transfers, tile](const korvo_exchange::HostTransferChunk& chunk) {
        transfers.push_back(HostTransfer{.direction = HostDirection::ToTile,
                                         .physical_tile = tile,
                                         .tile_address = chunk.tile_address,
                                         .host_offset = chunk.host_offset,
                                         .bytes = chunk.bytes});
      });
  if (!planned) {
    return std::unexpected(RuntimeError::exchange(planned.error()));
  }
  return {};
}

}  // namespace

// The checks use the optional forms of the checked helpers and build an error only on failure.
std::expected<void, RuntimeError> place_region_slice(HostStage& stage, HostDirection direction,
                                                     std::uint64_t page_base,
                                                     std::uint64_t image_base,
                                                     const korvo_package::RegionSlice& slice) {
  using korvo_exchange::checked_add;
  using korvo_exchange::checked_narrow;
  const auto host_offset = host_offset_at(page_base, slice.file_offset);
  const auto image_offset = checked_add(image_base, slice.file_offset);
  if (!host_offset || !image_offset) {
    return std::unexpected(RuntimeError::narrowing());
  }
  const auto cut = append_host_slices(stage.slices, *host_offset, *image_offset, slice.size,
                                      korvo_exchange::HOST_PAGE_BYTES);
  if (!cut) {
    return std::unexpected(cut.error());
  }
  const auto tile = checked_narrow<std::uint16_t>(slice.tile);
  const auto bytes = checked_narrow<std::uint32_t>(slice.size);
  if (!tile || !bytes) {
    return std::unexpected(RuntimeError::narrowing());
  }
  return append_slice_transfers(stage.transfers, direction, *tile, slice.tile_address, *host_offset,
                                *bytes);
}

std::expected<HostStage, RuntimeError> build_checked_host_stage(
    std::span<const korvo_package::Binding> bindings, HostDirection direction,
    std::uint32_t command_host_offset, const HostDirectionPlacement& placement,
    const HostBindingsExtent& extent) {
  HostStage stage;
  if (bindings.empty()) {
    return stage;
  }
  const auto command = command_read_transfer(command_host_offset);
  if (!command) {
    return std::unexpected(command.error());
  }
  // The counts assume every slice is accepted. Past a bound the vectors grow instead, so that
  // a small graph of long slices that planning refuses cannot make the builder ask for more
  // memory than any layout it returns would need.
  stage.transfers.reserve(std::min(stage_transfer_count(extent, direction), MAX_RESERVED_RECORDS));
  stage.slices.reserve(std::min(extent.host_slices, MAX_RESERVED_RECORDS));
  stage.transfers.push_back(*command);

  for (std::size_t index = 0; index < bindings.size(); ++index) {
    prefetch_slices_ahead(bindings, index);
    const HostBindingPlacement& place = placement.bindings[index];
    for (const korvo_package::RegionSlice& slice : bindings[index].slices) {
      const auto placed =
          place_region_slice(stage, direction, place.host_offset, place.image_offset, slice);
      if (!placed) {
        return std::unexpected(placed.error());
      }
    }
  }
  return stage;
}

}  // namespace korvo_runtime::detail
