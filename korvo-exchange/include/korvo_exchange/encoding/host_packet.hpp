#pragma once

#include <cstdint>
#include <expected>

#include "korvo_exchange/encoding/host_header_fields.hpp"
#include "korvo_exchange/error.hpp"
#include "korvo_exchange/refusal.hpp"

namespace korvo_exchange {

// Bytes in one host page; no packet payload crosses a page boundary.
inline constexpr std::uint32_t HOST_PAGE_BYTES = 4096;
// Alignment of a tile address that a host packet carries; exchange addresses count in it.
inline constexpr std::uint32_t HOST_PACKET_ALIGNMENT = 32;

// The host exchange window: the tile addresses a host-to-tile header can name.
inline constexpr std::uint32_t HOST_EXCHANGE_WINDOW_BASE = 0x50000;
inline constexpr std::uint32_t HOST_EXCHANGE_WINDOW_END = 0x54000;
// Host packets name physical tiles 0 to 4095 (12 bits).
inline constexpr std::uint16_t MAX_HOST_PHYSICAL_TILE = 4095;
// Host-to-tile and zero-byte read headers carry tiles below 2048 only: their opcode already
// sets the bit where bit 11 of a higher tile number would go.
inline constexpr std::uint16_t MAX_HOST_TO_TILE_PHYSICAL_TILE = 2047;
// The host mux value of tile 0.
inline constexpr std::uint32_t HOST_MUX_BASE = 0x600;

// The two size classes of a host packet payload.
enum class HostPacketSize : std::uint8_t { Short = 0, Long = 1 };

// The unit of a header's host offset and length in each size class: 1 << this many bytes.
[[nodiscard]] constexpr unsigned host_packet_unit_shift(HostPacketSize size) {
  return size == HostPacketSize::Long ? 6 : 2;
}
// The largest `Long` payload: 16 units, which its header's length field gives as 0.
inline constexpr std::uint32_t HOST_PACKET_LONG_MAX_BYTES =
    (HEADER_LENGTH.width_mask + 1) << host_packet_unit_shift(HostPacketSize::Long);

// The two header words of a host packet; `word0` goes first on the device.
struct HostPacketHeader {
  std::uint32_t word0 = 0;
  std::uint32_t word1 = 0;

  friend constexpr bool operator==(const HostPacketHeader&, const HostPacketHeader&) = default;
};

// The checks of this file in the form that says why they refuse; each operation of the same
// name outside this namespace returns the error of its refusal.
namespace reasoned {

[[nodiscard]] constexpr std::expected<void, Refusal> validate_host_tile(
    std::uint16_t physical_tile) {
  if (physical_tile > MAX_HOST_PHYSICAL_TILE) {
    return std::unexpected(Refusal(RefusalRule::HostTileBeyondRange, physical_tile));
  }
  return {};
}

[[nodiscard]] constexpr std::expected<std::uint32_t, Refusal> host_tile_mux(
    std::uint16_t physical_tile) {
  if (auto valid = validate_host_tile(physical_tile); !valid) {
    return std::unexpected(valid.error());
  }
  return HOST_MUX_BASE + (std::uint32_t{physical_tile} & 0xFFFDu);
}

[[nodiscard]] constexpr std::expected<HostPacketSize, Refusal> host_packet_size(
    std::uint32_t host_offset, std::uint32_t bytes) {
  if (bytes >= 4 && bytes <= 60 && host_offset % 4 == 0 && bytes % 4 == 0) {
    return HostPacketSize::Short;
  }
  if (bytes >= 64 && bytes <= HOST_PACKET_LONG_MAX_BYTES && host_offset % 64 == 0 &&
      bytes % 64 == 0) {
    return HostPacketSize::Long;
  }
  return std::unexpected(Refusal(RefusalRule::PayloadFitsNoSizeClass, host_offset, bytes));
}

}  // namespace reasoned

// Succeeds for physical tiles 0 to 4095.
[[nodiscard]] constexpr std::expected<void, ExchangeError> validate_host_tile(
    std::uint16_t physical_tile) {
  return without_reason(reasoned::validate_host_tile(physical_tile));
}

// The host mux value of a tile: the base plus the tile number with its bit 1 cleared.
[[nodiscard]] constexpr std::expected<std::uint32_t, ExchangeError> host_tile_mux(
    std::uint16_t physical_tile) {
  return without_reason(reasoned::host_tile_mux(physical_tile));
}

// The size class of a payload of `bytes` bytes at `host_offset`.
[[nodiscard]] constexpr std::expected<HostPacketSize, ExchangeError> host_packet_size(
    std::uint32_t host_offset, std::uint32_t bytes) {
  return without_reason(reasoned::host_packet_size(host_offset, bytes));
}

// The address-length field of `word1`: host offset in units of the size class, then length in
// units (0 for a 1024-byte `Long` payload). Callers pass a triple that `host_packet_size`
// accepted; the field fails only when the offset does not fit its bits.
namespace detail {

// The address-length field before its range check.
[[nodiscard]] constexpr std::uint64_t host_address_length_field(std::uint32_t host_offset,
                                                                std::uint32_t bytes,
                                                                HostPacketSize size) {
  const unsigned shift = host_packet_unit_shift(size);
  const std::uint64_t units = bytes >> shift;
  const std::uint64_t length =
      size == HostPacketSize::Long && bytes == HOST_PACKET_LONG_MAX_BYTES ? 0 : units;
  return ((std::uint64_t{host_offset} >> shift) << HEADER_HOST_OFFSET.shift) |
         (length << HEADER_LENGTH.shift);
}

}  // namespace detail

namespace reasoned {

[[nodiscard]] constexpr std::expected<std::uint32_t, Refusal> host_address_length(
    std::uint32_t host_offset, std::uint32_t bytes, HostPacketSize size) {
  const std::uint64_t encoded = detail::host_address_length_field(host_offset, bytes, size);
  if (encoded > HEADER_ADDRESS_LENGTH.word_mask()) {
    return std::unexpected(Refusal(RefusalRule::HostOffsetBeyondHeader, host_offset,
                                   static_cast<std::uint8_t>(size)));
  }
  return static_cast<std::uint32_t>(encoded);
}

}  // namespace reasoned

[[nodiscard]] constexpr std::expected<std::uint32_t, ExchangeError> host_address_length(
    std::uint32_t host_offset, std::uint32_t bytes, HostPacketSize size) {
  return without_reason(reasoned::host_address_length(host_offset, bytes, size));
}

// Route word 0: bits 26..16 hold t >> 1, bit 15 holds t & 1, which is t from bit 15. The tile
// is not checked.
static_assert(HEADER_ROUTE_HIGH.shift == HEADER_ROUTE_LOW.shift + 1 &&
              HEADER_ROUTE_LOW.width_mask == 1);
[[nodiscard]] constexpr std::uint32_t host_route_word0(std::uint16_t physical_tile) {
  return HEADER_ROUTE_LOW.shifted(physical_tile);
}

// Route word 1: bit 31 holds t & 1. The tile is not checked.
[[nodiscard]] constexpr std::uint32_t host_route_word1(std::uint16_t physical_tile) {
  const std::uint32_t t = physical_tile;
  return HEADER_WORD1_ROUTE.shifted(t & 1u);
}

namespace detail {

// The exchange address (tile address − window base) / 32 of a tile address inside the host
// exchange window and on the 32-byte grid.
[[nodiscard]] constexpr std::expected<std::uint32_t, Refusal> host_exchange_address(
    std::uint32_t tile_address) {
  if (tile_address < HOST_EXCHANGE_WINDOW_BASE) {
    return std::unexpected(Refusal(RefusalRule::TileAddressBelowWindow, tile_address));
  }
  if (tile_address % HOST_PACKET_ALIGNMENT != 0) {
    return std::unexpected(
        Refusal(RefusalRule::TileAddressOffGrid, tile_address, HOST_PACKET_ALIGNMENT));
  }
  const std::uint32_t exchange_address =
      (tile_address - HOST_EXCHANGE_WINDOW_BASE) / HOST_PACKET_ALIGNMENT;
  if (tile_address >= HOST_EXCHANGE_WINDOW_END) {
    return std::unexpected(Refusal(RefusalRule::TileAddressPastWindow, tile_address));
  }
  return exchange_address;
}

// A tile that a host-to-tile or zero-byte read header can name without losing a bit.
[[nodiscard]] constexpr std::expected<void, Refusal> validate_host_to_tile_tile(
    std::uint16_t physical_tile) {
  if (auto valid = reasoned::validate_host_tile(physical_tile); !valid) {
    return valid;
  }
  if (physical_tile > MAX_HOST_TO_TILE_PHYSICAL_TILE) {
    return std::unexpected(Refusal(RefusalRule::HostToTileTileBeyondRange, physical_tile));
  }
  return {};
}

}  // namespace detail

namespace detail {

// The route bits of both header words of a tile, as `host_route_word0` and `host_route_word1`
// give them.
[[nodiscard]] constexpr HostPacketHeader host_route(std::uint16_t physical_tile) {
  return {.word0 = host_route_word0(physical_tile), .word1 = host_route_word1(physical_tile)};
}

// The words of the two headers from a tile's route bits and fields their encoders have checked.
[[nodiscard]] constexpr HostPacketHeader host_to_tile_header(HostPacketHeader route,
                                                             std::uint32_t exchange_address,
                                                             HostPacketSize size,
                                                             std::uint32_t address_length) {
  const std::uint32_t opcode =
      size == HostPacketSize::Short ? HOST_TO_TILE_SHORT_OPCODE : HOST_TO_TILE_LONG_OPCODE;
  return {.word0 = opcode | route.word0 | exchange_address, .word1 = route.word1 | address_length};
}
[[nodiscard]] constexpr HostPacketHeader tile_to_host_header(HostPacketHeader route,
                                                             HostPacketSize size,
                                                             std::uint32_t address_length) {
  const std::uint32_t opcode =
      size == HostPacketSize::Short ? TILE_TO_HOST_SHORT_OPCODE : TILE_TO_HOST_LONG_OPCODE;
  return {.word0 = opcode | route.word0, .word1 = route.word1 | address_length};
}

}  // namespace detail

namespace reasoned {

[[nodiscard]] constexpr std::expected<HostPacketHeader, Refusal> host_to_tile_packet(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  if (auto valid = detail::validate_host_to_tile_tile(physical_tile); !valid) {
    return std::unexpected(valid.error());
  }
  const auto exchange_address = detail::host_exchange_address(tile_address);
  if (!exchange_address) {
    return std::unexpected(exchange_address.error());
  }
  const auto size = host_packet_size(host_offset, bytes);
  if (!size) {
    return std::unexpected(size.error());
  }
  const auto address_length = reasoned::host_address_length(host_offset, bytes, *size);
  if (!address_length) {
    return std::unexpected(address_length.error());
  }
  return detail::host_to_tile_header(detail::host_route(physical_tile), *exchange_address, *size,
                                     *address_length);
}

[[nodiscard]] constexpr std::expected<HostPacketHeader, Refusal> tile_to_host_packet(
    std::uint16_t physical_tile, std::uint32_t host_offset, std::uint32_t bytes) {
  if (auto valid = validate_host_tile(physical_tile); !valid) {
    return std::unexpected(valid.error());
  }
  const auto size = host_packet_size(host_offset, bytes);
  if (!size) {
    return std::unexpected(size.error());
  }
  const auto address_length = reasoned::host_address_length(host_offset, bytes, *size);
  if (!address_length) {
    return std::unexpected(address_length.error());
  }
  return detail::tile_to_host_header(detail::host_route(physical_tile), *size, *address_length);
}

// A tile that the closing zero-byte read header can name. Its opcode sets the bit where bit 11
// of the tile would go, as a host-to-tile header's does, so it names tiles 0 to 2047 only.
[[nodiscard]] constexpr std::expected<void, Refusal> validate_zero_byte_read_tile(
    std::uint16_t physical_tile) {
  if (auto valid = validate_host_tile(physical_tile); !valid) {
    return valid;
  }
  if (physical_tile > MAX_HOST_TO_TILE_PHYSICAL_TILE) {
    return std::unexpected(Refusal(RefusalRule::ZeroByteReadTileBeyondRange, physical_tile));
  }
  return {};
}

[[nodiscard]] constexpr std::expected<HostPacketHeader, Refusal> zero_byte_read_packet(
    std::uint16_t physical_tile, std::uint32_t dummy_tile_address) {
  if (auto valid = validate_zero_byte_read_tile(physical_tile); !valid) {
    return std::unexpected(valid.error());
  }
  const auto exchange_address = detail::host_exchange_address(dummy_tile_address);
  if (!exchange_address) {
    return std::unexpected(exchange_address.error());
  }
  return HostPacketHeader{
      .word0 = HOST_TO_TILE_SHORT_OPCODE | host_route_word0(physical_tile) | *exchange_address,
      .word1 = host_route_word1(physical_tile),
  };
}

}  // namespace reasoned

// The header of a packet that moves `bytes` bytes from host memory at `host_offset` into the
// tile's memory at `tile_address`.
[[nodiscard]] constexpr std::expected<HostPacketHeader, ExchangeError> host_to_tile_packet(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  return without_reason(reasoned::host_to_tile_packet(physical_tile, tile_address, host_offset, bytes));
}

// The header of a packet that moves `bytes` bytes from the tile to host memory at `host_offset`.
[[nodiscard]] constexpr std::expected<HostPacketHeader, ExchangeError> tile_to_host_packet(
    std::uint16_t physical_tile, std::uint32_t host_offset, std::uint32_t bytes) {
  return without_reason(reasoned::tile_to_host_packet(physical_tile, host_offset, bytes));
}

// The `Short` header with host offset 0 and length 0 that closes a stream of tile-to-host
// packets, aimed at `dummy_tile_address` on the tile.
[[nodiscard]] constexpr std::expected<HostPacketHeader, ExchangeError> zero_byte_read_packet(
    std::uint16_t physical_tile, std::uint32_t dummy_tile_address) {
  return without_reason(reasoned::zero_byte_read_packet(physical_tile, dummy_tile_address));
}

// The headers of the next packet in a run of equal `Long` packets of `bytes` bytes inside one
// host page, given the header of the one before, for when the next packet's header is valid:
// the host offset in word1 grows by bytes / 64 and, host to tile, the exchange address in word0
// by bytes / 32. A valid field sits below every bit it is ORed with, so the sum cannot carry
// into the opcode or the route bits.
[[nodiscard]] constexpr HostPacketHeader next_tile_to_host_long_packet(HostPacketHeader header,
                                                                       std::uint32_t bytes) {
  constexpr unsigned LONG_SHIFT = host_packet_unit_shift(HostPacketSize::Long);
  return {.word0 = header.word0,
          .word1 = header.word1 + HEADER_HOST_OFFSET.shifted(bytes >> LONG_SHIFT)};
}
[[nodiscard]] constexpr HostPacketHeader next_host_to_tile_long_packet(HostPacketHeader header,
                                                                       std::uint32_t bytes) {
  return {.word0 = header.word0 + HEADER_EXCHANGE_ADDRESS.shifted(bytes / HOST_PACKET_ALIGNMENT),
          .word1 = next_tile_to_host_long_packet(header, bytes).word1};
}

}  // namespace korvo_exchange
