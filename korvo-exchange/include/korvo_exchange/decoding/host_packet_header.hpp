#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/error.hpp"
#include "korvo_exchange/refusal.hpp"

namespace korvo_exchange {

// The three kinds of host packet header the encoders produce.
enum class HostPacketKind : std::uint8_t { HostToTile = 0, TileToHost = 1, ZeroByteRead = 2 };

// What a header's kind is called in its text and in traces, or nothing for a value outside the
// enumeration.
[[nodiscard]] constexpr std::optional<std::string_view> host_packet_kind_name(HostPacketKind kind) {
  switch (kind) {
    case HostPacketKind::HostToTile:
      return "host-to-tile";
    case HostPacketKind::TileToHost:
      return "tile-to-host";
    case HostPacketKind::ZeroByteRead:
      return "zero-byte read";
  }
  return std::nullopt;
}

// What a header says. A zero-byte read is `Short`, with host offset 0 and 0 bytes; only the
// host-to-tile kinds name a place in tile memory.
struct DecodedHostPacketHeader {
  HostPacketKind kind = HostPacketKind::HostToTile;
  HostPacketSize size = HostPacketSize::Short;
  std::uint16_t physical_tile = 0;
  std::optional<std::uint32_t> exchange_address{};
  std::optional<std::uint32_t> tile_address{};
  std::uint32_t host_offset = 0;
  std::uint32_t bytes = 0;

  friend constexpr bool operator==(const DecodedHostPacketHeader&,
                                   const DecodedHostPacketHeader&) = default;
};

// Reads back a header made by `host_to_tile_packet`, `tile_to_host_packet` or
// `zero_byte_read_packet`. A header that none of them can produce fails with `HostPacket`.
[[nodiscard]] std::expected<DecodedHostPacketHeader, ExchangeError> decode_host_packet_header(
    HostPacketHeader header);

namespace reasoned {

// The same reading, or why the words are no header: the encoder's refusal of the fields read,
// or the first field that no encoder gives as it stands.
[[nodiscard]] std::expected<DecodedHostPacketHeader, Refusal> decode_host_packet_header(
    HostPacketHeader header);

}  // namespace reasoned

// One line, e.g. "tile-to-host long, tile 5, host offset 64, 256 bytes".
[[nodiscard]] std::string host_packet_header_text(const DecodedHostPacketHeader& header);

}  // namespace korvo_exchange
