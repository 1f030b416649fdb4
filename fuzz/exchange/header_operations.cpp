// The header encoders, the size class and the address-length field against the bit layout of
// the header words.

#include <cstdint>

#include "exchange_operations.hpp"
#include "korvo_exchange/decoding/host_packet_header.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "operands.hpp"
#include "payload_rules.hpp"
#include "require.hpp"

namespace korvo_fuzz {
namespace {

namespace kx = korvo_exchange;

// The tile number a header's route bits carry: bits 25..16 (26..16 for tile-to-host) hold
// t >> 1, bit 15 holds t & 1, and bit 31 of word1 repeats t & 1.
std::uint32_t routed_tile(const kx::HostPacketHeader& header, std::uint32_t high_mask) {
  // Bit 0 of the tile number travels twice, so the copies are compared before one of them is used.
  // Tile 5 has 2 in the high field, 1 in bit 15 and 1 in bit 31 of word 1.
  require(((header.word0 >> 15) & 1u) == header.word1 >> 31, "both words carry the same t & 1");
  // The mask sets the width of the high field: 0x3FF reaches tile 2047, 0x7FF reaches tile 4095.
  return (((header.word0 >> 16) & high_mask) << 1) | ((header.word0 >> 15) & 1u);
}

// word1 of a data header: bits 30..4 the host offset in units, bits 3..0 the length in units,
// 0 meaning a 1024-byte Long payload.
void require_address_length(std::uint32_t word1, std::uint32_t host_offset, std::uint32_t bytes,
                            bool is_long) {
  // Long headers count in units of 64 bytes, Short ones in units of 4.
  const unsigned shift = is_long ? 6 : 2;
  // The shift is done in 64 bits because 27 bits of 64-byte units span 33 bits. In 32 bits, unit
  // 0x4000000 would wrap to 0 and pass for host offset 0.
  require((std::uint64_t{(word1 >> 4) & 0x7FFFFFFu} << shift) == host_offset,
          "the header carries the host offset");
  const std::uint32_t length = word1 & 0xFu;
  // Four bits reach 15 units, which is 960 bytes Long or 60 bytes Short. The sixteenth Long unit
  // is therefore written as 0, while a Short 0 stays 0 and matches no data payload.
  const std::uint32_t carried = length == 0 && is_long ? 1024 : length << shift;
  require(carried == bytes, "the header carries the length");
}

// A data payload the size classes accept, at a host offset its header can hold.
bool is_carried_payload(std::uint32_t host_offset, std::uint32_t bytes) {
  // A Long payload needs no bound on its offset: any 32-bit offset divided by 64 is below 2^26 and
  // fits the 27-bit field.
  if (is_long_payload(host_offset, bytes)) {
    return true;
  }
  // 27 bits of 4-byte units end at 2^29 = 0x20000000, so the last Short offset is 0x1FFFFFFC.
  return is_short_payload(host_offset, bytes) && host_offset < 0x20000000;
}

// The header decoder reads back the fields the header was encoded from.
void require_decodes_to(const kx::HostPacketHeader& header,
                        const kx::DecodedHostPacketHeader& fields) {
  // The whole structure is compared, so a field that a caller leaves out must also come back at
  // its default.
  require(kx::decode_host_packet_header(header) == fields,
          "an encoded header decodes to its fields");
}

kx::HostPacketSize size_class(bool is_long) {
  return is_long ? kx::HostPacketSize::Long : kx::HostPacketSize::Short;
}

}  // namespace

void fuzz_validate_host_tile(FuzzInput& in) {
  const std::uint16_t tile = draw_physical_tile(in);
  const auto valid = kx::validate_host_tile(tile);
  // Comparing the two truth values checks both directions: no valid tile is refused and no other
  // tile is accepted.
  require(valid.has_value() == (tile <= 4095), "tiles 0 to 4095 are valid");
  if (!valid) {
    require_host_packet_error(valid.error());
  }
}

void fuzz_host_tile_mux(FuzzInput& in) {
  const std::uint16_t tile = draw_physical_tile(in);
  const auto mux = kx::host_tile_mux(tile);
  require(mux.has_value() == (tile <= 4095), "a mux value exists for tiles 0 to 4095");
  if (!mux) {
    require_host_packet_error(mux.error());
    return;
  }
  // The upper end is tile 4095 without its bit 1: 0xFFF becomes 0xFFD, and 0x600 + 0xFFD = 0x15FD.
  require(*mux >= 0x600 && *mux <= 0x15FD, "a mux value lies in 0x600..0x15FD");
  const std::uint32_t tile_part = *mux - 0x600;
  // Tile 7 gives 0x605: the part above the base is 5, and putting bit 1 back gives 7. Tile 5 gives
  // 0x605 as well, so the value alone does not identify a tile.
  require((tile_part & 2u) == 0 && (tile_part | (tile & 2u)) == tile,
          "a mux value is the base plus the tile without its bit 1");
}

void fuzz_host_route_words(FuzzInput& in) {
  const std::uint16_t tile = draw_physical_tile(in);
  // The route words have no refusal, so they are checked for the full 16-bit range. Multiplying by
  // 32768 shifts the tile by 15, which puts t & 1 in bit 15 and t >> 1 from bit 16 up.
  require(kx::host_route_word0(tile) == std::uint32_t{tile} * 32768, "route word 0 is t × 32768");
  require(kx::host_route_word1(tile) == (std::uint32_t{tile} & 1u) << 31,
          "route word 1 holds t & 1 in bit 31");
}

void fuzz_host_packet_size(FuzzInput& in) {
  const std::uint32_t host_offset = draw_host_offset(in);
  const std::uint32_t bytes = draw_bytes(in);
  const auto size = kx::host_packet_size(host_offset, bytes);
  // The two classes cannot overlap, since Short ends at 60 bytes and Long begins at 64.
  if (is_short_payload(host_offset, bytes)) {
    require(size == kx::HostPacketSize::Short, "4 to 60 aligned bytes are Short");
  } else if (is_long_payload(host_offset, bytes)) {
    require(size == kx::HostPacketSize::Long, "64 to 1024 bytes aligned to 64 are Long");
  } else {
    require(!size.has_value(), "other payloads have no size class");
    require_host_packet_error(size.error());
  }
}

void fuzz_host_address_length(FuzzInput& in) {
  const std::uint32_t host_offset = draw_host_offset(in);
  const std::uint32_t bytes = draw_bytes(in);
  // The class is drawn apart from the payload, so it may contradict the offset and length.
  const auto size = in.flag() ? kx::HostPacketSize::Long : kx::HostPacketSize::Short;
  const auto field = kx::host_address_length(host_offset, bytes, size);
  if (field) {
    // This is required even of triples that do not fit together, because a header keeps t & 1 in
    // bit 31 and a field reaching that far would change the tile.
    require(*field <= 0x7FFFFFFF, "bit 31 of the address-length field is 0");
  } else {
    require_host_packet_error(field.error());
  }
  const bool is_long = size == kx::HostPacketSize::Long;
  const bool accepted =
      is_long ? is_long_payload(host_offset, bytes) : is_short_payload(host_offset, bytes);
  if (!accepted) {
    return;  // callers pass only triples that the size class accepted
  }
  require(field.has_value() == (is_long || host_offset < 0x20000000),
          "the field fails only for a host offset beyond 27 bits of units");
  if (field) {
    require_address_length(*field, host_offset, bytes, is_long);
  }
}

void fuzz_host_to_tile_packet(FuzzInput& in) {
  const std::uint16_t tile = draw_physical_tile(in);
  const std::uint32_t tile_address = draw_tile_address(in);
  const std::uint32_t host_offset = draw_host_offset(in);
  const std::uint32_t bytes = draw_bytes(in);
  const auto header = kx::host_to_tile_packet(tile, tile_address, host_offset, bytes);
  // Tiles of 2048 and more would lose bit 11 of their number under the opcode's bit 26.
  const bool carried =
      tile <= 2047 && is_window_address(tile_address) && is_carried_payload(host_offset, bytes);
  require(header.has_value() == carried, "a host-to-tile header exists exactly when carried");
  if (!header) {
    require_host_packet_error(header.error());
    return;
  }
  const bool is_long = is_long_payload(host_offset, bytes);
  // The mask keeps bits 31..26 and 14..9, leaving out the tile in bits 25..15 and the exchange
  // address in bits 8..0. Long and Short differ in bit 29 alone.
  require((header->word0 & 0xFC007E00u) == (is_long ? 0xEC000200u : 0xCC000200u),
          "host-to-tile opcode of the size class");
  require(routed_tile(*header, 0x3FF) == tile, "the header names the tile");
  // The address field counts 32-byte steps from 0x50000, so 0x50020 is carried as 1.
  require((header->word0 & 0x1FFu) == (tile_address - 0x50000) / 32,
          "the header carries the exchange address");
  require_address_length(header->word1, host_offset, bytes, is_long);
  require_decodes_to(*header, {.kind = kx::HostPacketKind::HostToTile,
                               .size = size_class(is_long),
                               .physical_tile = tile,
                               .exchange_address = (tile_address - 0x50000) / 32,
                               .tile_address = tile_address,
                               .host_offset = host_offset,
                               .bytes = bytes});
}

void fuzz_tile_to_host_packet(FuzzInput& in) {
  const std::uint16_t tile = draw_physical_tile(in);
  const std::uint32_t host_offset = draw_host_offset(in);
  const std::uint32_t bytes = draw_bytes(in);
  const auto header = kx::tile_to_host_packet(tile, host_offset, bytes);
  // The limit is 4095 here, not 2047, because the tile-to-host opcode leaves bit 26 to the tile
  // number.
  const bool carried = tile <= 4095 && is_carried_payload(host_offset, bytes);
  require(header.has_value() == carried, "a tile-to-host header exists exactly when carried");
  if (!header) {
    require_host_packet_error(header.error());
    return;
  }
  const bool is_long = is_long_payload(host_offset, bytes);
  // The mask includes bits 14..0, which must all be 0: this header has no exchange address.
  require((header->word0 & 0xF8007FFFu) == (is_long ? 0xA0000000u : 0x80000000u),
          "tile-to-host opcode of the size class");
  require(routed_tile(*header, 0x7FF) == tile, "the header names the tile");
  require_address_length(header->word1, host_offset, bytes, is_long);
  // The exchange address and tile address are left out, so the decoder must not report either for
  // this kind.
  require_decodes_to(*header, {.kind = kx::HostPacketKind::TileToHost,
                               .size = size_class(is_long),
                               .physical_tile = tile,
                               .host_offset = host_offset,
                               .bytes = bytes});
}

void fuzz_zero_byte_read_packet(FuzzInput& in) {
  const std::uint16_t tile = draw_physical_tile(in);
  const std::uint32_t dummy_tile_address = draw_tile_address(in);
  const auto header = kx::zero_byte_read_packet(tile, dummy_tile_address);
  const bool carried = tile <= 2047 && is_window_address(dummy_tile_address);
  require(header.has_value() == carried, "a zero-byte read header exists exactly when carried");
  if (!header) {
    require_host_packet_error(header.error());
    return;
  }
  // This is the same opcode as a Short host-to-tile header. The zero length in word 1 is what
  // tells the two kinds apart.
  require((header->word0 & 0xFC007E00u) == 0xCC000200u, "zero-byte read opcode");
  require(routed_tile(*header, 0x3FF) == tile, "the header names the tile");
  require((header->word0 & 0x1FFu) == (dummy_tile_address - 0x50000) / 32,
          "the header carries the dummy exchange address");
  // Bit 31 is masked off because it holds t & 1, which the tile check above has already compared.
  require((header->word1 & 0x7FFFFFFFu) == 0, "a zero-byte read has host offset 0 and length 0");
  require_decodes_to(*header, {.kind = kx::HostPacketKind::ZeroByteRead,
                               .size = kx::HostPacketSize::Short,
                               .physical_tile = tile,
                               .exchange_address = (dummy_tile_address - 0x50000) / 32,
                               .tile_address = dummy_tile_address});
}

}  // namespace korvo_fuzz
