#pragma once

// The fast path of the layout: a region slice whose every check passes whatever its neighbours
// hold is counted and written with one test and no per-slice check.

#include <algorithm>
#include <cstdint>
#include <optional>

#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/planning/host_transfer_cut.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_package/binding.hpp"
#include "korvo_package/host_exchange.hpp"
#include "korvo_runtime/records/host_transfer.hpp"
#include "layout/counted_stage.hpp"
#include "layout/host_slice_count.hpp"

namespace korvo_runtime::detail {

// The values of a plain slice: its tile, file offset and size fit their widths, its run fits the
// host offsets below the Short headers' reach, and its transfer is valid with every chunk
// encodable (so its planning cannot fail, and the tile-to-host plan need not be made at all).
struct PlainSlice {
  std::uint32_t host_offset;
  std::uint16_t tile;
  std::uint32_t bytes;
};

// The values of `slice` of the binding at host offset `base`, exact when the slice is plain.
[[gnu::always_inline]] inline PlainSlice plain_values(const korvo_package::RegionSlice& slice,
                                                      std::uint64_t base) {
  return PlainSlice{.host_offset = static_cast<std::uint32_t>(base + slice.file_offset),
                    .tile = static_cast<std::uint16_t>(slice.tile),
                    .bytes = static_cast<std::uint32_t>(slice.size)};
}

// Whether `slice` of the binding at host offset `base`, whose plain_values are `plain`, is plain:
// its values narrow exactly, its transfer is plain in its direction (the planner's own test, see
// host_to_tile_transfer_is_plain), and a host output's tile is one that the closing zero-byte
// read header can name. Inlined, and without optional values, so that everything stays in
// registers: values returned through memory, written one by one and read back at once, would
// stall every slice.
template <HostDirection Direction>
[[gnu::always_inline]] inline bool is_plain(const korvo_package::RegionSlice& slice,
                                            std::uint64_t base, const PlainSlice& plain) {
  using namespace korvo_exchange;
  // One mask test keeps the binding's start, the file offset and the size below the Short reach
  // (a power of two), so that the host offset and the size narrow exactly; the tile test keeps
  // the tile exact too.
  constexpr std::uint64_t PAST_SHORT_REACH = ~std::uint64_t{SHORT_HOST_OFFSET_END - 1};
  if (((base | slice.file_offset | slice.size) & PAST_SHORT_REACH) != 0 ||
      slice.tile > MAX_HOST_TO_TILE_PHYSICAL_TILE) {
    return false;
  }
  if constexpr (Direction == HostDirection::ToTile) {
    return host_to_tile_transfer_is_plain(plain.tile, slice.tile_address, plain.host_offset,
                                          plain.bytes);
  } else {
    return tile_to_host_transfer_is_plain(plain.tile, slice.tile_address, plain.host_offset,
                                          plain.bytes);
  }
}

// Whether a plain slice is written as one record of each kind: a host input that the cut makes
// one Long chunk (so one page too), a host output that stays in one page (its transfer is one
// record however long). Any other slice takes the general walk, which gives the same records.
template <HostDirection Direction>
[[gnu::always_inline]] inline bool one_record(const PlainSlice& plain) {
  if constexpr (Direction == HostDirection::ToTile) {
    return plain.host_offset % korvo_exchange::HOST_PAGE_BYTES + plain.bytes <=
           korvo_exchange::HOST_PAGE_BYTES && ((plain.host_offset | plain.bytes) % 64 == 0 &&
          plain.bytes <= korvo_exchange::HOST_TO_TILE_LONG_MAX_BYTES);
  } else {
    return plain.host_offset % korvo_exchange::HOST_PAGE_BYTES + plain.bytes <=
           korvo_exchange::HOST_PAGE_BYTES;
  }
}

// Adds the records of a plain slice to `counts`.
template <HostDirection Direction>
[[gnu::always_inline]] inline void count_plain_slice(const PlainSlice& plain,
                                                     RecordCounts& counts) {
  if (one_record<Direction>(plain)) {
    ++counts.transfers;
    ++counts.slices;
    return;
  }
  counts.slices += host_slice_count(plain.host_offset, plain.bytes);
  counts.transfers += Direction == HostDirection::ToTile
                          ? korvo_exchange::host_transfer_chunk_count(
                                plain.host_offset, plain.bytes,
                                korvo_exchange::HOST_TO_TILE_LONG_MAX_BYTES)
                          : 1;
}

// The records of a plain slice that is more than one record of some kind: one host slice a page
// it touches, and a host input's chunks as its transfer's cut makes them. Kept out of the
// loop over the slices of one record each, which then stays small.
template <HostDirection Direction, class Transfers, class Slices>
[[gnu::noinline]] void write_plain_pieces(const PlainSlice& plain,
                                          const korvo_package::RegionSlice& slice,
                                          std::uint64_t image_offset, Transfers& transfers,
                                          Slices& slices) {
  using korvo_exchange::HOST_PAGE_BYTES;
  const auto transfer = [&](std::uint32_t tile_address, std::uint32_t host_offset,
                            std::uint32_t bytes) {
    return HostTransfer{.direction = Direction,
                        .physical_tile = plain.tile,
                        .tile_address = tile_address,
                        .host_offset = host_offset,
                        .bytes = bytes};
  };
  std::uint32_t page = plain.host_offset / HOST_PAGE_BYTES;
  std::uint32_t page_offset = plain.host_offset % HOST_PAGE_BYTES;
  std::uint64_t file_offset = image_offset;
  for (std::uint32_t left = plain.bytes; left != 0; ++page, page_offset = 0) {
    const std::uint32_t count = std::min(left, HOST_PAGE_BYTES - page_offset);
    slices.put(korvo_package::HostSlice{
        .page = page, .page_offset = page_offset, .file_offset = file_offset, .size = count});
    file_offset += count;
    left -= count;
  }
  if constexpr (Direction == HostDirection::ToHost) {
    transfers.put(transfer(slice.tile_address, plain.host_offset, plain.bytes));
  } else {
    // Plain, so every chunk is encodable: the transfer's cut is walked without headers, which
    // a ToTile transfer does not keep, and without checks.
    std::uint32_t tile_address = slice.tile_address;
    std::uint32_t host_offset = plain.host_offset;
    korvo_exchange::host_transfer_cut(plain.host_offset, plain.bytes,
                                      korvo_exchange::HOST_TO_TILE_LONG_MAX_BYTES)
        .for_each_run([&](std::uint32_t count, std::uint32_t bytes, auto) {
          for (std::uint32_t i = 0; i < count; ++i) {
            transfers.put(transfer(tile_address, host_offset, bytes));
            tile_address += bytes;
            host_offset += bytes;
          }
          return true;
        });
  }
}

// The records of a plain slice, with no check left to make: the sums below stay inside the run
// that is_plain found to fit and the image end that the placement did. `transfers` and `slices`
// take each record with put().
template <HostDirection Direction, class Transfers, class Slices>
[[gnu::always_inline]] inline void write_plain_slice(const PlainSlice& plain,
                                                     const korvo_package::RegionSlice& slice,
                                                     std::uint64_t binding_image_offset,
                                                     Transfers& transfers, Slices& slices) {
  using korvo_exchange::HOST_PAGE_BYTES;
  const std::uint64_t image_offset = binding_image_offset + slice.file_offset;
  if (!one_record<Direction>(plain)) {
    write_plain_pieces<Direction>(plain, slice, image_offset, transfers, slices);
    return;
  }
  slices.put(korvo_package::HostSlice{.page = plain.host_offset / HOST_PAGE_BYTES,
                                      .page_offset = plain.host_offset % HOST_PAGE_BYTES,
                                      .file_offset = image_offset,
                                      .size = plain.bytes});
  transfers.put(HostTransfer{.direction = Direction,
                             .physical_tile = plain.tile,
                             .tile_address = slice.tile_address,
                             .host_offset = plain.host_offset,
                             .bytes = plain.bytes});
}

// The size of a binding whose region slices are each one transfer and one host slice wherever
// on the 64-byte grid the binding starts, as long as it ends within the Short headers' reach:
// slices that are plain there and lie inside one 64-byte block (for a host input, are one whole
// block). Nothing for any other binding.
[[nodiscard]] std::optional<std::uint64_t> block_plain_size(const korvo_package::Binding& binding,
                                                            HostDirection direction);

}  // namespace korvo_runtime::detail
