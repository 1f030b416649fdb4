#include "korvo_exchange/decoding/host_packet_header.hpp"

#include <optional>
#include <span>
#include <string>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/hex_text.hpp"

namespace korvo_exchange {
namespace {

// Inlined where headers are decoded, so that a header an encoder gives is read in registers.
[[gnu::always_inline]] inline std::expected<DecodedHostPacketHeader, Refusal> read_fields(
    HostPacketHeader header) {
  const std::uint32_t word0 = header.word0;
  const bool host_to_tile = (word0 & HEADER_HOST_TO_TILE_BIT) != 0;
  const HostPacketSize size =
      (word0 & HEADER_LONG_BIT) != 0 ? HostPacketSize::Long : HostPacketSize::Short;
  const unsigned shift = host_packet_unit_shift(size);

  const std::uint32_t route_high =
      (host_to_tile ? HEADER_HOST_TO_TILE_ROUTE_HIGH : HEADER_ROUTE_HIGH).read(word0);
  const auto tile =
      checked_narrow<std::uint16_t>((route_high << 1) | HEADER_ROUTE_LOW.read(word0));

  const std::uint32_t address_length = HEADER_ADDRESS_LENGTH.read(header.word1);
  const std::uint32_t length = HEADER_LENGTH.read(header.word1);
  const std::uint32_t offset_units = HEADER_HOST_OFFSET.read(header.word1);
  const auto host_offset = checked_narrow<std::uint32_t>(std::uint64_t{offset_units} << shift);
  // Eleven route bits always make a tile of 16 bits.
  if (!tile || !host_offset) {
    return std::unexpected(Refusal(RefusalRule::HeaderHostOffsetPast32Bits, offset_units,
                                   static_cast<std::uint8_t>(size)));
  }

  DecodedHostPacketHeader decoded{
      .kind = host_to_tile ? HostPacketKind::HostToTile : HostPacketKind::TileToHost,
      .size = size,
      .physical_tile = *tile,
      .host_offset = *host_offset,
      .bytes = size == HostPacketSize::Long && length == 0 ? HOST_PACKET_LONG_MAX_BYTES
                                                           : length << shift,
  };
  if (host_to_tile) {
    const std::uint32_t exchange_address = HEADER_EXCHANGE_ADDRESS.read(word0);
    decoded.exchange_address = exchange_address;
    decoded.tile_address = HOST_EXCHANGE_WINDOW_BASE + exchange_address * HOST_PACKET_ALIGNMENT;
    if (size == HostPacketSize::Short && address_length == 0) {
      decoded.kind = HostPacketKind::ZeroByteRead;
    }
  }
  return decoded;
}

// The bits of word0 that vary within one kind: the route bits 26..15 (bits 25..15 and the
// exchange address, host to tile).
constexpr std::uint32_t TILE_TO_HOST_FIELDS =
    HEADER_ROUTE_HIGH.word_mask() | HEADER_ROUTE_LOW.word_mask();
constexpr std::uint32_t HOST_TO_TILE_FIELDS = HEADER_HOST_TO_TILE_ROUTE_HIGH.word_mask() |
                                              HEADER_ROUTE_LOW.word_mask() |
                                              HEADER_EXCHANGE_ADDRESS.word_mask();
// A `Long` host offset in units of 64 fits 32 bits only below the top bit of its field.
constexpr std::uint32_t LONG_OFFSET_PAST_32_BITS = HEADER_HOST_OFFSET.shifted(
    std::uint32_t{1} << (32 - host_packet_unit_shift(HostPacketSize::Long)));

// Whether an encoder gives exactly these words, in a few mask tests: the opcode bits are those
// of one kind, the route bit of word1 repeats bit 15 of word0, a `Short` length is not 0 (but
// for the zero-byte read, whose word1 is its route bit alone) and a `Long` host offset fits.
// The encoders accept every field such words hold, so they encode back to themselves.
constexpr bool encoder_gives(HostPacketHeader header) {
  const std::uint32_t word0 = header.word0;
  const std::uint32_t word1 = header.word1;
  if (HEADER_ROUTE_LOW.read(word0) != HEADER_WORD1_ROUTE.read(word1)) {
    return false;
  }
  const bool has_length = HEADER_LENGTH.read(word1) != 0;
  const bool long_offset_fits = (word1 & LONG_OFFSET_PAST_32_BITS) == 0;
  switch (word0 & ~TILE_TO_HOST_FIELDS) {
    case TILE_TO_HOST_SHORT_OPCODE:
      return has_length;
    case TILE_TO_HOST_LONG_OPCODE:
      return long_offset_fits;
    default:
      break;
  }
  switch (word0 & ~HOST_TO_TILE_FIELDS) {
    case HOST_TO_TILE_SHORT_OPCODE:
      return has_length || (word1 & ~HEADER_WORD1_ROUTE.word_mask()) == 0;
    case HOST_TO_TILE_LONG_OPCODE:
      return long_offset_fits;
    default:
      return false;
  }
}

// The fields of words an encoder gives, read without encoding them again: nearly every pair
// read is such a header.
[[gnu::always_inline]] inline std::optional<DecodedHostPacketHeader> encoded_fields(
    HostPacketHeader header) {
  // A `Long` tile-to-host header, nearly every header a transfer sends, read straight from its
  // fields: bits 26..15 of word0 are its tile, and an offset below bit 30 of word1 fits 32 bits
  // in units of 64.
  constexpr unsigned LONG_SHIFT = host_packet_unit_shift(HostPacketSize::Long);
  if ((header.word0 & ~TILE_TO_HOST_FIELDS) == TILE_TO_HOST_LONG_OPCODE &&
      HEADER_ROUTE_LOW.read(header.word0) == HEADER_WORD1_ROUTE.read(header.word1) &&
      (header.word1 & LONG_OFFSET_PAST_32_BITS) == 0) {
    const std::uint32_t length = HEADER_LENGTH.read(header.word1);
    return DecodedHostPacketHeader{
        .kind = HostPacketKind::TileToHost,
        .size = HostPacketSize::Long,
        .physical_tile = checked_narrow<std::uint16_t>((header.word0 & TILE_TO_HOST_FIELDS) >>
                                                       HEADER_ROUTE_LOW.shift)
                             .value_or(0),
        .host_offset = HEADER_HOST_OFFSET.read(header.word1) << LONG_SHIFT,
        .bytes = length == 0 ? HOST_PACKET_LONG_MAX_BYTES : length << LONG_SHIFT,
    };
  }
  if (!encoder_gives(header)) {
    return std::nullopt;
  }
  const auto decoded = read_fields(header);
  return decoded ? std::optional(*decoded) : std::nullopt;
}

std::expected<HostPacketHeader, Refusal> encode(const DecodedHostPacketHeader& decoded) {
  switch (decoded.kind) {
    case HostPacketKind::HostToTile:
      return reasoned::host_to_tile_packet(decoded.physical_tile,
                                           decoded.tile_address.value_or(0), decoded.host_offset,
                                           decoded.bytes);
    case HostPacketKind::TileToHost:
      return reasoned::tile_to_host_packet(decoded.physical_tile, decoded.host_offset,
                                           decoded.bytes);
    case HostPacketKind::ZeroByteRead:
      return reasoned::zero_byte_read_packet(decoded.physical_tile,
                                             decoded.tile_address.value_or(0));
  }
  // Only the three kinds are ever read.
  return std::unexpected(Refusal(RefusalRule::HeaderFieldNoEncoderGives));
}

// The first field, from bit 31 of word0 down, in which `given` differs from `encoded`.
Refusal differing_field(HostPacketHeader given, HostPacketHeader encoded) {
  const bool in_word0 = given.word0 != encoded.word0;
  const std::uint32_t a = in_word0 ? given.word0 : given.word1;
  const std::uint32_t b = in_word0 ? encoded.word0 : encoded.word1;
  const std::span<const HostHeaderField> fields =
      in_word0 ? std::span<const HostHeaderField>(HEADER_WORD0_FIELDS)
               : std::span<const HostHeaderField>(HEADER_WORD1_FIELDS);
  for (const HostHeaderField& field : fields) {
    if (((a ^ b) & field.word_mask()) != 0) {
      return Refusal(RefusalRule::HeaderFieldNoEncoderGives, in_word0 ? 0 : 1,
                     field.shift + 256 * field.high_bit(),
                     (std::uint64_t{field.read(a)} << 32) | field.read(b));
    }
  }
  return Refusal(RefusalRule::HeaderFieldNoEncoderGives, in_word0 ? 0 : 1);
}

}  // namespace

namespace reasoned {

std::expected<DecodedHostPacketHeader, Refusal> decode_host_packet_header(
    HostPacketHeader header) {
  if (const auto fields = encoded_fields(header)) {
    return *fields;
  }
  // The fields are read as the encoders lay them out, then encoded again: any bit that the
  // reading ignored or that no encoder sets (opcode bits, a stray route bit, a length of 0, an
  // offset beyond 32 bits) makes the two headers differ, and the word is refused.
  const auto decoded = read_fields(header);
  if (!decoded) {
    return decoded;
  }
  const auto encoded = encode(*decoded);
  if (!encoded) {
    return std::unexpected(encoded.error());
  }
  if (*encoded != header) {
    return std::unexpected(differing_field(header, *encoded));
  }
  return decoded;
}

}  // namespace reasoned

std::expected<DecodedHostPacketHeader, ExchangeError> decode_host_packet_header(
    HostPacketHeader header) {
  if (const auto fields = encoded_fields(header)) {
    return *fields;
  }
  return without_reason(reasoned::decode_host_packet_header(header));
}

std::string host_packet_header_text(const DecodedHostPacketHeader& header) {
  const char* size = header.size == HostPacketSize::Long ? " long" : " short";
  std::string text(host_packet_kind_name(header.kind).value_or(""));
  if (header.kind == HostPacketKind::HostToTile || header.kind == HostPacketKind::TileToHost) {
    text += size;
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
