#include "layout/checked_host_stage.hpp"

#include <algorithm>

#include "detail/narrow.hpp"
#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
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
std::expected<void, LayoutRefusal> append_slice_transfers(
    std::vector<HostTransfer>& transfers, HostDirection direction, std::uint16_t tile,
    std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes) {
  if (direction == HostDirection::ToHost) {
    // Walked, not kept, as the check: a refusal of this path says why.
    const auto checked = korvo_exchange::reasoned::for_each_tile_to_host_chunk(
        tile, tile_address, host_offset, bytes, [](const korvo_exchange::HostTransferChunk&) {});
    if (!checked) {
      return std::unexpected(refused_plan(checked.error()));
    }
    // Every tile-to-host program closes its stream with a zero-byte read header, which names
    // fewer tiles than the data headers: a transfer that no program can carry is refused here.
    if (const auto closable = korvo_exchange::reasoned::validate_zero_byte_read_tile(tile);
        !closable) {
      return std::unexpected(refused_plan(korvo_exchange::PlanRefusal{.refusal = closable.error()}));
    }
    transfers.push_back(HostTransfer{.direction = HostDirection::ToHost,
                                     .physical_tile = tile,
                                     .tile_address = tile_address,
                                     .host_offset = host_offset,
                                     .bytes = bytes});
    return {};
  }
  const std::size_t before = transfers.size();
  const auto planned = korvo_exchange::reasoned::for_each_host_to_tile_chunk(
      tile, tile_address, host_offset, bytes,
      [&transfers, tile](const korvo_exchange::HostTransferChunk& chunk) {
        transfers.push_back(HostTransfer{.direction = HostDirection::ToTile,
                                         .physical_tile = tile,
                                         .tile_address = chunk.tile_address,
                                         .host_offset = chunk.host_offset,
                                         .bytes = chunk.bytes});
      });
  if (!planned) {
    LayoutRefusal refusal = refused_plan(planned.error());
    if (planned.error().stop) {
      refusal.chunk = transfers.size() - before;
    }
    return std::unexpected(refusal);
  }
  return {};
}

}  // namespace

// The checks use the optional forms of the checked helpers and build an error only on failure.
std::expected<void, LayoutRefusal> place_region_slice(StageRecords& stage, HostDirection direction,
                                                     std::uint64_t page_base,
                                                     std::uint64_t image_base,
                                                     const korvo_package::RegionSlice& slice) {
  using korvo_exchange::checked_add;
  using korvo_exchange::checked_narrow;
  const auto host_offset = host_offset_at(page_base, slice.file_offset);
  if (!host_offset) {
    return std::unexpected(refused(RuntimeError::narrowing(),
                                   LayoutReason{.rule = LayoutRule::SliceHostOffsetPast32Bits,
                                                .a = page_base,
                                                .b = slice.file_offset}));
  }
  const auto image_offset = checked_add(image_base, slice.file_offset);
  if (!image_offset) {
    return std::unexpected(refused(RuntimeError::narrowing(),
                                   LayoutReason{.rule = LayoutRule::SliceImageOffsetOverflow,
                                                .a = image_base,
                                                .b = slice.file_offset}));
  }
  const auto cut = reasoned_append_host_slices(stage.slices, *host_offset, *image_offset,
                                               slice.size, korvo_exchange::HOST_PAGE_BYTES);
  if (!cut) {
    return std::unexpected(cut.error());
  }
  const auto tile = checked_narrow<std::uint16_t>(slice.tile);
  if (!tile) {
    return std::unexpected(refused(
        RuntimeError::narrowing(), LayoutReason{.rule = LayoutRule::TileBeyond16Bits, .a = slice.tile}));
  }
  const auto bytes = checked_narrow<std::uint32_t>(slice.size);
  if (!bytes) {
    return std::unexpected(refused(
        RuntimeError::narrowing(), LayoutReason{.rule = LayoutRule::SizeBeyond32Bits, .a = slice.size}));
  }
  return append_slice_transfers(stage.transfers, direction, *tile, slice.tile_address, *host_offset,
                                *bytes);
}

std::expected<StageRecords, LayoutRefusal> build_checked_host_stage(
    std::span<const korvo_package::Binding> bindings, HostDirection direction,
    std::uint32_t command_host_offset, const HostDirectionPlacement& placement,
    const HostBindingsExtent& extent) {
  StageRecords stage;
  if (bindings.empty()) {
    return stage;
  }
  // It cannot fail: the command page was found readable.
  const auto command = command_read_transfer(command_host_offset);
  if (!command) {
    return std::unexpected(refused(command.error(), LayoutReason{}));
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
    const std::span<const korvo_package::RegionSlice> slices = bindings[index].slices;
    for (std::size_t s = 0; s < slices.size(); ++s) {
      const auto placed =
          place_region_slice(stage, direction, place.host_offset, place.image_offset, slices[s]);
      if (!placed) {
        LayoutRefusal refusal = placed.error();
        refusal.stage = direction == HostDirection::ToTile ? HostLayoutStage::HostInputs
                                                           : HostLayoutStage::HostOutputs;
        refusal.binding = index;
        refusal.slice = s;
        return std::unexpected(refusal);
      }
    }
  }
  return stage;
}

}  // namespace korvo_runtime::detail
