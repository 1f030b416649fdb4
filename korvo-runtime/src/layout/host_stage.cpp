#include "layout/host_stage.hpp"

#include <string_view>

#include "detail/narrow.hpp"
#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "layout/host_area.hpp"

namespace korvo_runtime::detail {
namespace {

// Host-to-tile data goes as the planned chunks; tile-to-host data is only checked here, as one
// transfer, because its programs plan it again.
std::expected<void, RuntimeError> append_slice_transfers(
    std::vector<HostTransfer>& transfers, HostDirection direction, std::uint16_t tile,
    std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes) {
  if (direction == HostDirection::ToHost) {
    const auto plan = korvo_exchange::plan_tile_to_host(tile, tile_address, host_offset, bytes);
    if (!plan) {
      return std::unexpected(RuntimeError::exchange(plan.error()));
    }
    transfers.push_back(HostTransfer{.direction = HostDirection::ToHost,
                                     .physical_tile = tile,
                                     .tile_address = tile_address,
                                     .host_offset = host_offset,
                                     .bytes = bytes});
    return {};
  }
  const auto chunks = korvo_exchange::plan_host_to_tile(tile, tile_address, host_offset, bytes);
  if (!chunks) {
    return std::unexpected(RuntimeError::exchange(chunks.error()));
  }
  for (const korvo_exchange::HostTransferChunk& chunk : *chunks) {
    transfers.push_back(HostTransfer{.direction = HostDirection::ToTile,
                                     .physical_tile = tile,
                                     .tile_address = chunk.tile_address,
                                     .host_offset = chunk.host_offset,
                                     .bytes = chunk.bytes});
  }
  return {};
}

// One region slice of a binding placed at `page_base`, whose image starts at `image_base`.
std::expected<void, RuntimeError> place_region_slice(HostStage& stage, HostDirection direction,
                                                     std::uint64_t page_base,
                                                     std::uint64_t image_base,
                                                     const korvo_package::RegionSlice& slice) {
  const auto host_offset = narrow_sum<std::uint32_t>(page_base, slice.file_offset);
  if (!host_offset) {
    return std::unexpected(host_offset.error());
  }
  const auto image_offset = narrow_sum<std::uint64_t>(image_base, slice.file_offset);
  if (!image_offset) {
    return std::unexpected(image_offset.error());
  }
  const auto cut = append_host_slices(stage.slices, *host_offset, *image_offset, slice.size,
                                      korvo_exchange::HOST_PAGE_BYTES);
  if (!cut) {
    return std::unexpected(cut.error());
  }
  const auto tile = narrow<std::uint16_t>(slice.tile);
  if (!tile) {
    return std::unexpected(tile.error());
  }
  const auto bytes = narrow<std::uint32_t>(slice.size);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  return append_slice_transfers(stage.transfers, direction, *tile, slice.tile_address, *host_offset,
                                *bytes);
}

}  // namespace

std::expected<HostStage, RuntimeError> build_host_stage(
    std::span<const korvo_package::Binding> bindings, HostDirection direction,
    std::uint32_t command_host_offset) {
  HostStage stage;
  if (bindings.empty()) {
    return stage;
  }
  const auto command = command_read_transfer(command_host_offset);
  if (!command) {
    return std::unexpected(command.error());
  }
  stage.transfers.push_back(*command);

  const std::string_view image_overflow =
      direction == HostDirection::ToTile ? HOST_INPUT_SIZE_OVERFLOW : HOST_OUTPUT_SIZE_OVERFLOW;
  std::uint32_t page_cursor = HOST_BINDING_ALIGNMENT;
  std::uint64_t image_cursor = 0;
  for (const korvo_package::Binding& binding : bindings) {
    const auto size = binding_size(binding);
    if (!size) {
      return std::unexpected(size.error());
    }
    const std::uint64_t page_base = align_up(page_cursor, HOST_BINDING_ALIGNMENT);
    for (const korvo_package::RegionSlice& slice : binding.slices) {
      const auto placed = place_region_slice(stage, direction, page_base, image_cursor, slice);
      if (!placed) {
        return std::unexpected(placed.error());
      }
    }
    const auto end = narrow_sum<std::uint32_t>(page_base, *size);
    if (!end) {
      return std::unexpected(end.error());
    }
    page_cursor = *end;
    const auto next_image = korvo_exchange::checked_add(image_cursor, *size);
    if (!next_image) {
      return std::unexpected(RuntimeError::fixed(image_overflow));
    }
    image_cursor = *next_image;
  }
  return stage;
}

}  // namespace korvo_runtime::detail
