/*
 * Walks a plan's chunks once, in order, carrying the tile address and host offset at which the
 * next chunk must start. The rules for a single chunk are checked inside the loop; the length and
 * the end addresses are checked after it, on the sums the loop has built up.
 */
#include "plan_rules.hpp"

#include "payload_rules.hpp"
#include "require.hpp"

namespace korvo_fuzz {

using korvo_exchange::HostTransferChunk;

void require_plan_rules(PlanDirection direction, std::uint16_t physical_tile,
                        std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes,
                        std::span<const HostTransferChunk> chunks) {
  require(!chunks.empty(), "a plan has at least one chunk");
  const std::uint32_t long_max = direction == PlanDirection::HostToTile ? 1024 : 256;
  // Held in 64 bits so that sums past 32 bits do not wrap: 256 bytes from offset 0xFFFFFF00 end at
  // 0x100000000 and fail the last check, while 192 bytes end at 0xFFFFFFC0 and pass it.
  std::uint64_t next_tile_address = tile_address;
  std::uint64_t next_host_offset = host_offset;
  std::uint64_t total = 0;
  for (const HostTransferChunk& chunk : chunks) {
    require(chunk.tile_address == next_tile_address, "a chunk starts where the last one ended");
    require(chunk.host_offset == next_host_offset, "a chunk's host offset follows the last one");
    // Comes before the page check, where a length of 0 would put the last byte before the first.
    require(chunk.bytes >= 4, "a chunk holds at least 4 bytes");
    require(stays_in_page(chunk.host_offset, chunk.bytes), "no chunk crosses a host page");
    const bool is_long = is_long_payload(chunk.host_offset, chunk.bytes);
    require(is_long || is_short_payload(chunk.host_offset, chunk.bytes),
            "a chunk has a valid size class");
    require(!is_long || chunk.bytes <= long_max, "a Long chunk stays within its direction's limit");
    // The tile-to-host encoder takes no tile address, so in that direction the header says nothing
    // about it and the contiguity check alone covers it.
    const auto header =
        direction == PlanDirection::HostToTile
            ? korvo_exchange::host_to_tile_packet(physical_tile, chunk.tile_address,
                                                  chunk.host_offset, chunk.bytes)
            : korvo_exchange::tile_to_host_packet(physical_tile, chunk.host_offset, chunk.bytes);
    require(header.has_value() && *header == chunk.header,
            "a chunk's header is the one its encoder gives");
    next_tile_address += chunk.bytes;
    next_host_offset += chunk.bytes;
    total += chunk.bytes;
  }
  require(total == bytes, "the chunks add up to the transfer");
  require(next_tile_address <= 0xFFFFFFFF && next_host_offset <= 0xFFFFFFFF,
          "a planned transfer ends within 32 bits");
}

}  // namespace korvo_fuzz
