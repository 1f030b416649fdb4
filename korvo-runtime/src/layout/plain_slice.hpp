#pragma once

// The fast path of the layout: a region slice whose every check passes whatever its neighbours
// hold is counted and written with one test and no per-slice check.

#include <algorithm>
#include <cstdint>

#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/planning/chunk_count.hpp"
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
// exactly the values for which the direction's planner accepts the transfer and can encode
// every chunk of it (see host_to_tile_chunks_encode and tile_to_host_chunks_encode), tested at
// once. Inlined, and without optional values, so that everything stays in registers: values
// returned through memory, written one by one and read back at once, would stall every slice.
template <HostDirection Direction>
[[gnu::always_inline]] inline bool is_plain(const korvo_package::RegionSlice& slice,
                                            std::uint64_t base, const PlainSlice& plain) {
  using namespace korvo_exchange;
  // One mask test keeps the binding's start, the file offset and the size below the Short reach
  // (a power of two), so that the end formed in 64 bits below cannot wrap and all three narrow
  // exactly; an end within the reach ends the transfer where a Short header reaches.
  constexpr std::uint64_t PAST_SHORT_REACH = ~std::uint64_t{SHORT_HOST_OFFSET_END - 1};
  if (((base | slice.file_offset | slice.size) & PAST_SHORT_REACH) != 0 ||
      base + slice.file_offset + slice.size > SHORT_HOST_OFFSET_END ||
      slice.size == 0) {
    return false;
  }
  if constexpr (Direction == HostDirection::ToTile) {
    // Whole words from the 32-byte grid in both memories, and the whole run inside the host
    // exchange window: an address below it wraps far above.
    const std::uint32_t window_offset = slice.tile_address - HOST_EXCHANGE_WINDOW_BASE;
    return slice.tile <= MAX_HOST_TO_TILE_PHYSICAL_TILE &&
           ((plain.host_offset | slice.tile_address) % HOST_PACKET_ALIGNMENT | plain.bytes % 4) ==
               0 &&
           std::uint64_t{window_offset} + plain.bytes <=
               HOST_EXCHANGE_WINDOW_END - HOST_EXCHANGE_WINDOW_BASE;
  } else {
    // Whole words at word addresses, a tile end within 32 bits, and a tile that the closing
    // zero-byte read header can name.
    return slice.tile <= MAX_HOST_TO_TILE_PHYSICAL_TILE &&
           (plain.host_offset | slice.tile_address | plain.bytes) % 4 == 0 &&
           std::uint64_t{slice.tile_address} + plain.bytes <= UINT32_MAX;
  }
}

// Whether a plain slice stays in one page; if it does, it is one host slice, and for a host
// input on the 64-byte grid of at most one Long chunk, one chunk.
[[gnu::always_inline]] inline bool in_one_page(const PlainSlice& plain) {
  return plain.host_offset % korvo_exchange::HOST_PAGE_BYTES + plain.bytes <=
         korvo_exchange::HOST_PAGE_BYTES;
}
template <HostDirection Direction>
[[gnu::always_inline]] inline bool one_chunk(const PlainSlice& plain) {
  return Direction == HostDirection::ToHost ||
         ((plain.host_offset | plain.bytes) % 64 == 0 &&
          plain.bytes <= korvo_exchange::HOST_TO_TILE_LONG_MAX_BYTES);
}

// Adds the records of a plain slice to `counts`.
template <HostDirection Direction>
[[gnu::always_inline]] inline void count_plain_slice(const PlainSlice& plain,
                                                     RecordCounts& counts) {
  if (in_one_page(plain) && one_chunk<Direction>(plain)) {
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

// The records of a plain slice, with no check left to make: the sums below stay inside the run
// that is_plain found to fit and the image end that the placement did. `transfers` and `slices`
// take each record with put().
template <HostDirection Direction, class Transfers, class Slices>
[[gnu::always_inline]] inline void write_plain_slice(const PlainSlice& plain,
                                                     const korvo_package::RegionSlice& slice,
                                                     std::uint64_t binding_image_offset,
                                                     Transfers& transfers, Slices& slices) {
  using korvo_exchange::HOST_PAGE_BYTES;
  using korvo_package::HostSlice;
  const std::uint64_t image_offset = binding_image_offset + slice.file_offset;
  const auto transfer = [&](std::uint32_t tile_address, std::uint32_t host_offset,
                            std::uint32_t bytes) {
    return HostTransfer{.direction = Direction,
                        .physical_tile = plain.tile,
                        .tile_address = tile_address,
                        .host_offset = host_offset,
                        .bytes = bytes};
  };
  if (in_one_page(plain) && one_chunk<Direction>(plain)) {
    slices.put(HostSlice{.page = plain.host_offset / HOST_PAGE_BYTES,
                         .page_offset = plain.host_offset % HOST_PAGE_BYTES,
                         .file_offset = image_offset,
                         .size = plain.bytes});
    transfers.put(transfer(slice.tile_address, plain.host_offset, plain.bytes));
    return;
  }
  std::uint32_t page = plain.host_offset / HOST_PAGE_BYTES;
  std::uint32_t page_offset = plain.host_offset % HOST_PAGE_BYTES;
  std::uint64_t file_offset = image_offset;
  for (std::uint32_t left = plain.bytes; left != 0; ++page, page_offset = 0) {
    const std::uint32_t count = std::min(left, HOST_PAGE_BYTES - page_offset);
    slices.put(HostSlice{
        .page = page, .page_offset = page_offset, .file_offset = file_offset, .size = count});
    file_offset += count;
    left -= count;
  }
  if constexpr (Direction == HostDirection::ToHost) {
    transfers.put(transfer(slice.tile_address, plain.host_offset, plain.bytes));
  } else {
    // Plain, so every chunk is encodable: the chunks are cut without their headers, which a
    // ToTile transfer does not keep, and without checks.
    std::uint32_t tile_address = slice.tile_address;
    std::uint32_t host_offset = plain.host_offset;
    for (std::uint32_t left = plain.bytes; left != 0;) {
      const std::uint32_t count = korvo_exchange::host_chunk_bytes(
          host_offset, left, korvo_exchange::HOST_TO_TILE_LONG_MAX_BYTES);
      transfers.put(transfer(tile_address, host_offset, count));
      tile_address += count;
      host_offset += count;
      left -= count;
    }
  }
}

// A binding's count of region slices when each of them is one transfer and one host slice
// wherever on the 64-byte grid the binding starts, as long as it ends within the Short headers'
// reach: a slice that is plain there and lies inside one 64-byte block (for a host input, is one
// whole block). NOT_BLOCK_PLAIN for any other binding.
inline constexpr std::uint32_t NOT_BLOCK_PLAIN = UINT32_MAX;
[[nodiscard]] std::uint32_t block_plain_slices(const korvo_package::Binding& binding,
                                               HostDirection direction);

}  // namespace korvo_runtime::detail
