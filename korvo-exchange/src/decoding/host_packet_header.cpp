#include "korvo_exchange/decoding/host_packet_header.hpp"

#include <string>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/hex_text.hpp"

namespace korvo_exchange {
namespace {

// Bit 30 of word0 is set by the host-to-tile and zero-byte read opcodes only.
constexpr std::uint32_t HOST_TO_TILE_BIT = 0x40000000;
// Bit 29 of word0 marks a `Long` payload.
constexpr std::uint32_t LONG_BIT = 0x20000000;
// Bits 26..16 of word0 hold t >> 1. The host-to-tile opcodes own bit 26, which leaves them
// bits 25..16.
constexpr std::uint32_t TILE_TO_HOST_ROUTE_HIGH = 0x7FF;
constexpr std::uint32_t HOST_TO_TILE_ROUTE_HIGH = 0x3FF;
constexpr std::uint32_t EXCHANGE_ADDRESS_MASK = 0x1FF;
// Bits 30..0 of word1: the host offset in units, then 4 bits of length in units.
constexpr std::uint32_t ADDRESS_LENGTH_MASK = 0x7FFFFFFF;

std::expected<DecodedHostPacketHeader, ExchangeError> read_fields(HostPacketHeader header) {
  const std::uint32_t word0 = header.word0;
  const bool host_to_tile = (word0 & HOST_TO_TILE_BIT) != 0;
  const HostPacketSize size =
      (word0 & LONG_BIT) != 0 ? HostPacketSize::Long : HostPacketSize::Short;
  const unsigned shift = size == HostPacketSize::Long ? 6 : 2;

  const std::uint32_t route_high =
      (word0 >> 16) & (host_to_tile ? HOST_TO_TILE_ROUTE_HIGH : TILE_TO_HOST_ROUTE_HIGH);
  const auto tile = checked_narrow<std::uint16_t>((route_high << 1) | ((word0 >> 15) & 1u));

  const std::uint32_t address_length = header.word1 & ADDRESS_LENGTH_MASK;
  const std::uint32_t length = address_length & 0xFu;
  const auto host_offset =
      checked_narrow<std::uint32_t>(std::uint64_t{address_length >> 4} << shift);
  if (!tile || !host_offset) {
    return std::unexpected(ExchangeError::host_packet());
  }

  DecodedHostPacketHeader decoded{
      .kind = host_to_tile ? HostPacketKind::HostToTile : HostPacketKind::TileToHost,
      .size = size,
      .physical_tile = *tile,
      .host_offset = *host_offset,
      .bytes = size == HostPacketSize::Long && length == 0 ? 1024u : length << shift,
  };
  if (host_to_tile) {
    const std::uint32_t exchange_address = word0 & EXCHANGE_ADDRESS_MASK;
    decoded.exchange_address = exchange_address;
    decoded.tile_address = HOST_EXCHANGE_WINDOW_BASE + exchange_address * HOST_PACKET_ALIGNMENT;
    if (size == HostPacketSize::Short && address_length == 0) {
      decoded.kind = HostPacketKind::ZeroByteRead;
    }
  }
  return decoded;
}

std::expected<HostPacketHeader, ExchangeError> encode(const DecodedHostPacketHeader& decoded) {
  switch (decoded.kind) {
    case HostPacketKind::HostToTile:
      return host_to_tile_packet(decoded.physical_tile, decoded.tile_address.value_or(0),
                                 decoded.host_offset, decoded.bytes);
    case HostPacketKind::TileToHost:
      return tile_to_host_packet(decoded.physical_tile, decoded.host_offset, decoded.bytes);
    case HostPacketKind::ZeroByteRead:
      return zero_byte_read_packet(decoded.physical_tile, decoded.tile_address.value_or(0));
  }
  return std::unexpected(ExchangeError::host_packet());
}

}  // namespace

std::expected<DecodedHostPacketHeader, ExchangeError> decode_host_packet_header(
    HostPacketHeader header) {
  // The fields are read as the encoders lay them out, then encoded again: any bit that the
  // reading ignored or that no encoder sets (opcode bits, a stray route bit, a length of 0, an
  // offset beyond 32 bits) makes the two headers differ, and the word is refused.
  const auto decoded = read_fields(header);
  if (!decoded) {
    return decoded;
  }
  const auto encoded = encode(*decoded);
  if (!encoded || *encoded != header) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return decoded;
}

std::string host_packet_header_text(const DecodedHostPacketHeader& header) {
  const char* size = header.size == HostPacketSize::Long ? " long" : " short";
  std::string text;
  switch (header.kind) {
    case HostPacketKind::HostToTile:
      text = std::string("host-to-tile") + size;
      break;
    case HostPacketKind::TileToHost:
      text = std::string("tile-to-host") + size;
      break;
    case HostPacketKind::ZeroByteRead:
      text = "zero-byte read";
      break;
  }
  text += ", tile " + std::to_string(header.physical_tile);
  if (header.tile_address && header.exchange_address) {
    text += ", tile address " + hex_text(*header.tile_address) + " (exchange address " +
            std::to_string(*header.exchange_address) + ")";
  }
  if (header.kind != HostPacketKind::ZeroByteRead) {
    text += ", host offset " + std::to_string(header.host_offset) + ", " +
            std::to_string(header.bytes) + " bytes";
  }
  return text;
}

}  // namespace korvo_exchange
