#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "korvo_exchange/decoding/host_packet_header.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"

namespace korvo_exchange {
namespace {

using Kind = HostPacketKind;
using Size = HostPacketSize;

// The encoder a decoded header names, fed with its fields.
std::expected<HostPacketHeader, ExchangeError> encode_again(const DecodedHostPacketHeader& h) {
  switch (h.kind) {
    case Kind::HostToTile:
      return host_to_tile_packet(h.physical_tile, h.tile_address.value_or(0), h.host_offset,
                                 h.bytes);
    case Kind::TileToHost:
      return tile_to_host_packet(h.physical_tile, h.host_offset, h.bytes);
    case Kind::ZeroByteRead:
      return zero_byte_read_packet(h.physical_tile, h.tile_address.value_or(0));
  }
  return std::unexpected(ExchangeError::host_packet());
}

DecodedHostPacketHeader to_tile(Size size, std::uint16_t tile, std::uint32_t tile_address,
                                std::uint32_t host_offset, std::uint32_t bytes) {
  return {.kind = Kind::HostToTile,
          .size = size,
          .physical_tile = tile,
          .exchange_address = (tile_address - 0x50000) / 32,
          .tile_address = tile_address,
          .host_offset = host_offset,
          .bytes = bytes};
}

DecodedHostPacketHeader to_host(Size size, std::uint16_t tile, std::uint32_t host_offset,
                                std::uint32_t bytes) {
  return {.kind = Kind::TileToHost,
          .size = size,
          .physical_tile = tile,
          .host_offset = host_offset,
          .bytes = bytes};
}

DecodedHostPacketHeader zero_read(std::uint16_t tile, std::uint32_t tile_address) {
  return {.kind = Kind::ZeroByteRead,
          .size = Size::Short,
          .physical_tile = tile,
          .exchange_address = (tile_address - 0x50000) / 32,
          .tile_address = tile_address};
}

struct KnownHeader {
  HostPacketHeader header;
  DecodedHostPacketHeader decoded;
  const char* text;
};

const KnownHeader kKnownHeaders[] = {
    {{0xCC000200, 0x00000001},
     to_tile(Size::Short, 0, 0x50000, 0, 4),
     "host-to-tile short, tile 0, tile address 0x50000 (exchange address 0), host offset 0, 4 "
     "bytes"},
    {{0xEC1F8380, 0x80000011},
     to_tile(Size::Long, 63, 0x53000, 64, 64),
     "host-to-tile long, tile 63, tile address 0x53000 (exchange address 384), host offset 64, 64 "
     "bytes"},
    // A length field of 0 is a 1024-byte `Long` payload.
    {{0xEC1F8380, 0x80000400}, to_tile(Size::Long, 63, 0x53000, 4096, 1024), nullptr},
    {{0xEC000200, 0x00000000}, to_tile(Size::Long, 0, 0x50000, 0, 1024), nullptr},
    // Tile 2047 and exchange address 511: every route and address bit set.
    {{0xEFFF83FF, 0x80000001}, to_tile(Size::Long, 2047, 0x53FE0, 0, 64), nullptr},
    {{0xA0010000, 0x00000014},
     to_host(Size::Long, 2, 64, 256),
     "tile-to-host long, tile 2, host offset 64, 256 bytes"},
    {{0x801F8000, 0x8000001F}, to_host(Size::Short, 63, 4, 60), nullptr},
    // The highest `Short` offset, and tile 4095 with the highest `Long` offset.
    {{0x80000000, 0x7FFFFFFF}, to_host(Size::Short, 0, 0x1FFFFFFC, 60), nullptr},
    {{0xA7FF8000, 0xBFFFFFF1}, to_host(Size::Long, 4095, 0xFFFFFFC0, 64), nullptr},
    {{0xCC000201, 0x00000000},
     zero_read(0, 0x50020),
     "zero-byte read, tile 0, tile address 0x50020 (exchange address 1)"},
    {{0xCC1F8201, 0x80000000}, zero_read(63, 0x50020), nullptr},
};

TEST(DecodeHostPacketHeader, ReadsKnownHeaders) {
  for (const KnownHeader& known : kKnownHeaders) {
    SCOPED_TRACE(testing::Message() << std::hex << known.header.word0 << " " << known.header.word1);
    const auto decoded = decode_host_packet_header(known.header);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, known.decoded);
    if (known.text != nullptr) {
      EXPECT_EQ(host_packet_header_text(*decoded), known.text);
    }
  }
}

// Word pairs next to real headers that no encoder produces, one per way a pair can be wrong.
const HostPacketHeader kRefusedHeaders[] = {
    {0x19800600, 0x00000000},  // bit 31 clear: an instruction word, not a header
    {0x90000000, 0x00000014},  // bit 28 set
    {0x88000000, 0x00000014},  // tile-to-host with bit 27 set
    {0xA0000001, 0x00000014},  // tile-to-host with an exchange address
    {0xA0000400, 0x00000014},  // bits 14..10 set
    {0xA0008000, 0x00000014},  // route bit of word0 set, that of word1 clear
    {0xA0000000, 0x80000014},  // route bit of word1 set, that of word0 clear
    {0xCC000000, 0x00000001},  // host-to-tile without bit 9
    {0xC8000200, 0x00000001},  // host-to-tile without bit 26
    {0xC4000200, 0x00000001},  // host-to-tile without bit 27
    {0xCC000600, 0x00000001},  // host-to-tile with bit 10 set
    {0x80000000, 0x00000010},  // `Short` length 0 at a host offset
    {0xCC000200, 0x00000010},  // the same, host-to-tile
    {0x80000000, 0x00000000},  // tile-to-host has no zero-byte read
    {0xA0000000, 0x40000001},  // `Long` host offset 2^32
};

TEST(DecodeHostPacketHeader, RefusesPairsNoEncoderProduces) {
  for (const HostPacketHeader& header : kRefusedHeaders) {
    SCOPED_TRACE(testing::Message() << std::hex << header.word0 << " " << header.word1);
    const auto decoded = decode_host_packet_header(header);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), ExchangeError::host_packet());
  }
}

// decode(encode(x)) == x over every tile of each kind, and every exchange address on the
// lowest and the highest tile a host-to-tile header carries.
TEST(DecodeHostPacketHeader, ReadsBackEveryTileAndExchangeAddress) {
  for (std::uint32_t tile = 0; tile <= MAX_HOST_PHYSICAL_TILE; ++tile) {
    const auto t = static_cast<std::uint16_t>(tile);
    const auto to_host_header = tile_to_host_packet(t, 4096, 256);
    ASSERT_TRUE(to_host_header.has_value());
    ASSERT_EQ(decode_host_packet_header(*to_host_header), to_host(Size::Long, t, 4096, 256));
    if (tile > MAX_HOST_TO_TILE_PHYSICAL_TILE) {
      continue;
    }
    const std::uint32_t address = 0x50000 + (tile % 512) * 32;
    const auto to_tile_header = host_to_tile_packet(t, address, 8, 8);
    ASSERT_TRUE(to_tile_header.has_value());
    ASSERT_EQ(decode_host_packet_header(*to_tile_header), to_tile(Size::Short, t, address, 8, 8));
    const auto zero_header = zero_byte_read_packet(t, address);
    ASSERT_TRUE(zero_header.has_value());
    ASSERT_EQ(decode_host_packet_header(*zero_header), zero_read(t, address));
  }
  for (const std::uint16_t t : {std::uint16_t{0}, MAX_HOST_TO_TILE_PHYSICAL_TILE}) {
    for (std::uint32_t address = 0x50000; address < 0x54000; address += 32) {
      const auto to_tile_header = host_to_tile_packet(t, address, 1024, 1024);
      ASSERT_TRUE(to_tile_header.has_value());
      ASSERT_EQ(decode_host_packet_header(*to_tile_header),
                to_tile(Size::Long, t, address, 1024, 1024));
      const auto zero_header = zero_byte_read_packet(t, address);
      ASSERT_TRUE(zero_header.has_value());
      ASSERT_EQ(decode_host_packet_header(*zero_header), zero_read(t, address));
    }
  }
}

// decode(encode(x)) == x for every payload the encoders accept, over a seeded sweep of
// arguments that also reaches the ones they refuse.
TEST(DecodeHostPacketHeader, RoundTripsSweptPayloads) {
  std::mt19937 random(20261218);
  std::uniform_int_distribution<std::uint32_t> tile(0, 4200);
  std::uniform_int_distribution<std::uint32_t> exchange_address(0, 520);
  std::uniform_int_distribution<std::uint32_t> units(0, 17);
  std::uniform_int_distribution<std::uint32_t> any;
  std::bernoulli_distribution long_payload(0.5);
  int accepted = 0;
  for (int i = 0; i < 200000; ++i) {
    const auto t = static_cast<std::uint16_t>(tile(random));
    const std::uint32_t tile_address = 0x50000 + exchange_address(random) * 32;
    const unsigned shift = long_payload(random) ? 6 : 2;
    const std::uint32_t host_offset = (any(random) >> shift) << shift;
    const std::uint32_t bytes = units(random) << shift;

    if (const auto header = host_to_tile_packet(t, tile_address, host_offset, bytes)) {
      ++accepted;
      const auto decoded = decode_host_packet_header(*header);
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(decoded->kind, Kind::HostToTile);
      EXPECT_EQ(decoded->physical_tile, t);
      EXPECT_EQ(decoded->tile_address, tile_address);
      EXPECT_EQ(decoded->host_offset, host_offset);
      EXPECT_EQ(decoded->bytes, bytes);
    }
    if (const auto header = tile_to_host_packet(t, host_offset, bytes)) {
      ++accepted;
      const auto decoded = decode_host_packet_header(*header);
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(decoded->kind, Kind::TileToHost);
      EXPECT_EQ(decoded->physical_tile, t);
      EXPECT_EQ(decoded->host_offset, host_offset);
      EXPECT_EQ(decoded->bytes, bytes);
      EXPECT_EQ(decoded->tile_address, std::nullopt);
    }
  }
  // The sweep must reach both sides of the encoders' limits to mean anything.
  EXPECT_GT(accepted, 50000);
  EXPECT_LT(accepted, 400000);
}

// encode(decode(w)) == w for every pair the decoder accepts: real headers with one bit
// flipped, which lands on both sides of every field boundary.
TEST(DecodeHostPacketHeader, AcceptedPairsEncodeBackToThemselves) {
  std::mt19937 random(81262102);
  std::uniform_int_distribution<std::uint32_t> tile(0, 2047);
  std::uniform_int_distribution<std::uint32_t> exchange_address(0, 511);
  std::uniform_int_distribution<std::uint32_t> units(1, 15);
  std::uniform_int_distribution<std::uint32_t> any;
  std::uniform_int_distribution<int> bit(0, 63);
  int accepted = 0;
  int refused = 0;
  for (int i = 0; i < 200000; ++i) {
    const auto t = static_cast<std::uint16_t>(tile(random));
    const std::uint32_t host_offset = (any(random) >> 6) << 6;
    HostPacketHeader header{};
    switch (i % 3) {
      case 0:
        header = *host_to_tile_packet(t, 0x50000 + exchange_address(random) * 32, host_offset,
                                      units(random) * 64);
        break;
      case 1:
        header = *tile_to_host_packet(t, host_offset >> 4, units(random) * 4);
        break;
      default:
        header = *zero_byte_read_packet(t, 0x50000 + exchange_address(random) * 32);
        break;
    }
    const int flipped = bit(random);
    (flipped < 32 ? header.word0 : header.word1) ^= std::uint32_t{1} << (flipped % 32);
    const auto decoded = decode_host_packet_header(header);
    if (!decoded) {
      ++refused;
      continue;
    }
    ++accepted;
    const auto encoded = encode_again(*decoded);
    ASSERT_TRUE(encoded.has_value());
    ASSERT_EQ(*encoded, header);
  }
  EXPECT_GT(accepted, 10000);
  EXPECT_GT(refused, 10000);
}

}  // namespace
}  // namespace korvo_exchange
