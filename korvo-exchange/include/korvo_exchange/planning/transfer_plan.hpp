#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <vector>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/planning/chunk_count.hpp"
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

// The planning loop both directions share: hands `emit` every chunk in transfer order, each of
// at most `long_max_bytes` bytes (at least 64) and with the header `packet` gives it. Stops at
// the first failure; chunks already emitted are then to be dropped. The encoder is taken by
// value so that what it holds (the tile) stays in registers while chunks are written.
template <HostPacketEncoder Packet, class Emit>
[[nodiscard]] std::expected<void, ExchangeError> for_each_host_transfer_chunk(
    std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes,
    std::uint32_t long_max_bytes, const Packet packet, Emit&& emit) {
  // Both addresses advance past every chunk, the last one included, so they stay in range
  // exactly when the transfer's ends do; the steps below cannot wrap once these hold.
  if (!checked_add(tile_address, bytes) || !checked_add(host_offset, bytes)) {
    return std::unexpected(ExchangeError::host_packet());
  }
  const std::uint32_t long_bytes = long_max_bytes & ~std::uint32_t{63};
  if (long_bytes == 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  // Inlined in both places, so that the steady state keeps its loop state in registers.
  const auto append = [&] [[gnu::always_inline]] (
                          std::uint32_t count) -> std::expected<void, ExchangeError> {
    auto header = packet(tile_address, host_offset, count);
    if (!header) {
      return std::unexpected(header.error());
    }
    emit(HostTransferChunk{
        .tile_address = tile_address, .host_offset = host_offset, .bytes = count, .header = *header});
    tile_address += count;
    host_offset += count;
    return {};
  };
  std::uint32_t remaining = bytes;
  while (remaining != 0) {
    const std::uint32_t page_bytes = HOST_PAGE_BYTES - (host_offset & (HOST_PAGE_BYTES - 1));
    std::uint32_t available = remaining < page_bytes ? remaining : page_bytes;
    std::uint32_t count = 0;
    if ((host_offset & 63) == 0 && available >= 64) {
      // The steady state: equal Long chunks up to the end of the page or of the transfer.
      while (available >= long_bytes) {
        if (auto appended = append(long_bytes); !appended) {
          return appended;
        }
        available -= long_bytes;
        remaining -= long_bytes;
      }
      if (available < 64) {
        continue;
      }
      count = available & ~std::uint32_t{63};
    } else if (available <= 60) {
      count = available;
    } else {
      count = HOST_PACKET_ALIGNMENT;
    }
    if (auto appended = append(count); !appended) {
      return appended;
    }
    remaining -= count;
  }
  return {};
}

// The plan of a transfer: every chunk of `for_each_host_transfer_chunk` in one vector, sized
// once for the exact chunk count.
template <HostPacketEncoder Packet>
[[nodiscard]] std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_host_transfer(
    std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes,
    std::uint32_t long_max_bytes, const Packet& packet) {
  std::vector<HostTransferChunk> chunks;
  if (checked_add(host_offset, bytes) && long_max_bytes >= 64) {
    chunks.reserve(
        detail::host_transfer_chunk_count(host_offset, bytes, long_max_bytes & ~std::uint32_t{63}));
  }
  auto planned = for_each_host_transfer_chunk(
      tile_address, host_offset, bytes, long_max_bytes, packet,
      [&chunks](const HostTransferChunk& chunk) { chunks.push_back(chunk); });
  if (!planned) {
    return std::unexpected(planned.error());
  }
  return chunks;
}

}  // namespace korvo_exchange
