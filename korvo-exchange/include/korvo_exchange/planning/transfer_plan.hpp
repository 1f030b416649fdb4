#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <vector>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/error.hpp"

namespace korvo_exchange {

// One packet of a transfer.
struct HostTransferChunk {
  std::uint32_t tile_address = 0;
  std::uint32_t host_offset = 0;
  std::uint32_t bytes = 0;
  HostPacketHeader header{};

  friend constexpr bool operator==(const HostTransferChunk&, const HostTransferChunk&) = default;
};

// The largest `Long` chunk of each direction.
inline constexpr std::uint32_t HOST_TO_TILE_LONG_MAX_BYTES = 1024;
inline constexpr std::uint32_t TILE_TO_HOST_LONG_MAX_BYTES = 256;

// A header encoder of one direction: (chunk tile address, chunk host offset, chunk bytes).
template <class F>
concept HostPacketEncoder = std::invocable<const F&, std::uint32_t, std::uint32_t, std::uint32_t> &&
    std::same_as<std::invoke_result_t<const F&, std::uint32_t, std::uint32_t, std::uint32_t>,
                 std::expected<HostPacketHeader, ExchangeError>>;

// Cuts a transfer into chunks that each fit one packet and never cross a host page, in order.
[[nodiscard]] std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_host_to_tile(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes);
[[nodiscard]] std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_tile_to_host(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes);

// The packet words a tile-to-host program sends: every chunk's header, the closing zero-byte read
// header aimed at `dummy_tile_address`, and with `include_xreq` the xreq pair 2, 0.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, ExchangeError> tile_to_host_packet_words(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t dummy_tile_address, bool include_xreq);

// The planning loop both directions share: chunks of at most `long_max_bytes` bytes, each with
// the header `packet` gives it.
template <HostPacketEncoder Packet>
[[nodiscard]] std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_host_transfer(
    std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes,
    std::uint32_t long_max_bytes, const Packet& packet) {
  std::vector<HostTransferChunk> chunks;
  std::uint32_t remaining = bytes;
  while (remaining != 0) {
    const std::uint32_t page_bytes = HOST_PAGE_BYTES - host_offset % HOST_PAGE_BYTES;
    const std::uint32_t available = remaining < page_bytes ? remaining : page_bytes;
    std::uint32_t count = 0;
    if (host_offset % 64 == 0 && available >= 64) {
      count = (available < long_max_bytes ? available : long_max_bytes) & ~std::uint32_t{63};
    } else if (available <= 60) {
      count = available;
    } else {
      count = HOST_PACKET_ALIGNMENT;
    }
    auto header = packet(tile_address, host_offset, count);
    if (!header) {
      return std::unexpected(header.error());
    }
    chunks.push_back(HostTransferChunk{.tile_address = tile_address,
                                       .host_offset = host_offset,
                                       .bytes = count,
                                       .header = *header});
    const auto next_tile_address = checked_add(tile_address, count);
    const auto next_host_offset = checked_add(host_offset, count);
    if (!next_tile_address || !next_host_offset) {
      return std::unexpected(ExchangeError::host_packet());
    }
    tile_address = *next_tile_address;
    host_offset = *next_host_offset;
    remaining -= count;
  }
  return chunks;
}

}  // namespace korvo_exchange
