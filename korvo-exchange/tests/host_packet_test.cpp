/*
 * Pins the bit layout of two-word host packet headers by comparing the encoders with literal
 * words, partly at compile time and partly through case tables at run time. The tables go from the
 * parts to the whole: tile checks, route bits, size class and the offset-and-length field come
 * first, then the complete headers that combine them. An empty optional in a table marks arguments
 * that must be refused, and the shared helpers then demand the host packet error with its fixed
 * text. The last test checks the field table and the opcodes against each other, so that a moved
 * field shows up even where no literal header touches it.
 */
#include "korvo_exchange/encoding/host_packet.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace korvo_exchange {
namespace {

// Kept as a literal here, so a change of the library's wording fails the tests until this copy is
// changed too.
constexpr const char* kHostPacketMessage = "host exchange address or length is not encodable";

// The worked headers hold at compile time as well.
static_assert(host_to_tile_packet(0, 0x50000, 0, 4) == HostPacketHeader{0xCC000200, 0x00000001});
// Offset 4096 is 64 units of 64 bytes, which gives 0x400 from bit 4 up. The length of 16 units
// does not fit four bits and is written as 0, and odd tile 63 also sets bit 31 of the second word.
static_assert(host_to_tile_packet(63, 0x53000, 4096, 1024) ==
              HostPacketHeader{0xEC1F8380, 0x80000400});
static_assert(tile_to_host_packet(2, 64, 256) == HostPacketHeader{0xA0010000, 0x00000014});
static_assert(zero_byte_read_packet(63, 0x50020) == HostPacketHeader{0xCC1F8201, 0x80000000});
// The expected value is the tile number with bit 1 cleared, plus 0x600: 4095 is 0xFFF, which
// becomes 0xFFD and then 0x15FD.
static_assert(host_tile_mux(4095) == 0x15FDu);
// The negation tests that the result holds an error, so refusal has to work in a constant
// expression as well.
static_assert(!host_to_tile_packet(2048, 0x50000, 0, 4));

// A failed header operation reports HostPacket with its fixed message.
template <class T>
void expect_host_packet_error(const std::expected<T, ExchangeError>& result) {
  // Must come before error() is read, since that is undefined on a result holding a value. A fatal
  // assertion here leaves only this helper, and the calling test goes on with its next case.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), ExchangeError::host_packet());
  EXPECT_EQ(result.error().message(), kHostPacketMessage);
}

// Expected header words, or nothing where the operation must fail.
using ExpectedHeader = std::optional<HostPacketHeader>;

// Compares the words one at a time rather than as a whole header, so a failure shows which word is
// off, with its actual value in hex.
void expect_header(const std::expected<HostPacketHeader, ExchangeError>& result,
                   const ExpectedHeader& expected) {
  if (!expected) {
    expect_host_packet_error(result);
    return;
  }
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->word0, expected->word0) << std::hex << result->word0;
  EXPECT_EQ(result->word1, expected->word1) << std::hex << result->word1;
}

TEST(HostPacketConstants, HaveTheirFixedValues) {
  EXPECT_EQ(HOST_PAGE_BYTES, 4096u);
  EXPECT_EQ(HOST_PACKET_ALIGNMENT, 32u);
  // The numeric values of the enumerators are pinned too, so reordering them fails here.
  EXPECT_EQ(static_cast<int>(HostPacketSize::Short), 0);
  EXPECT_EQ(static_cast<int>(HostPacketSize::Long), 1);
}

// Validation and mux must agree on each tile, with 4095 the last one accepted. Tiles 0 and 2 share
// 0x600, and 1 and 3 share 0x601, because bit 1 of the tile does not reach the mux value;
// different tiles can therefore have the same mux.
TEST(HostTile, ValidationAndMuxAcceptTilesUpTo4095) {
  struct Case {
    std::uint16_t tile;
    std::optional<std::uint32_t> mux;
  };
  const Case cases[] = {
      {0, 0x600},    {1, 0x601},    {2, 0x600},     {3, 0x601},           {63, 0x63D},
      {2047, 0xDFD}, {2048, 0xE00}, {4095, 0x15FD}, {4096, std::nullopt}, {65535, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tile);
    const auto valid = validate_host_tile(c.tile);
    const auto mux = host_tile_mux(c.tile);
    if (c.mux) {
      EXPECT_TRUE(valid.has_value());
      ASSERT_TRUE(mux.has_value());
      EXPECT_EQ(*mux, *c.mux);
    } else {
      expect_host_packet_error(valid);
      expect_host_packet_error(mux);
    }
  }
}

// The first word is the tile shifted left by 15, and the lowest tile bit is repeated in bit 31 of
// the second: tile 63 gives 0x1F8000 and 0x80000000. Tiles 4096 and 65535 still yield words, so a
// caller has to validate the tile first, or its high bits run into the opcode bits.
TEST(HostRouteWords, PlaceEveryTileBitAndCheckNothing) {
  struct Case {
    std::uint16_t tile;
    std::uint32_t word0;
    std::uint32_t word1;
  };
  const Case cases[] = {
      {0, 0x00000000, 0x00000000},     {1, 0x00008000, 0x80000000},
      {2, 0x00010000, 0x00000000},     {63, 0x001F8000, 0x80000000},
      {2047, 0x03FF8000, 0x80000000},  {2048, 0x04000000, 0x00000000},
      {4095, 0x07FF8000, 0x80000000},  {4096, 0x08000000, 0x00000000},
      {65535, 0x7FFF8000, 0x80000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tile);
    EXPECT_EQ(host_route_word0(c.tile), c.word0);
    EXPECT_EQ(host_route_word1(c.tile), c.word1);
  }
}

// Short takes multiples of 4 up to 60 on a 4-byte offset grid, Long takes multiples of 64 from 64
// to 1024 on a 64-byte grid. Classification does not check whether the offset fits the header:
// 0xFFFFFFFC with 4 bytes is Short here, yet the offset-and-length field refuses it in the next
// test.
TEST(HostPacketSizeClass, ShortUpTo60BytesLongFrom64To1024) {
  struct Case {
    std::uint32_t host_offset;
    std::uint32_t bytes;
    std::optional<HostPacketSize> size;
  };
  const Case cases[] = {
      {0, 4, HostPacketSize::Short},
      {0, 60, HostPacketSize::Short},
      {4, 60, HostPacketSize::Short},
      {0xFFFFFFFC, 4, HostPacketSize::Short},
      {0, 64, HostPacketSize::Long},
      {0, 1024, HostPacketSize::Long},
      {64, 960, HostPacketSize::Long},
      {0xFFFFFFC0, 64, HostPacketSize::Long},
      {0, 0, std::nullopt},
      {0, 2, std::nullopt},
      {0, 62, std::nullopt},    // between the classes
      {0, 96, std::nullopt},    // not a multiple of 64
      {0, 1088, std::nullopt},  // above the Long maximum
      {0, 0xFFFFFFC0, std::nullopt},
      {2, 8, std::nullopt},    // host offset off the 4-byte grid
      {32, 64, std::nullopt},  // Long payload off the 64-byte grid
      {4, 64, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.host_offset << ", " << c.bytes);
    const auto size = host_packet_size(c.host_offset, c.bytes);
    if (c.size) {
      ASSERT_TRUE(size.has_value());
      EXPECT_EQ(*size, *c.size);
    } else {
      expect_host_packet_error(size);
    }
  }
}

// The offset in units sits from bit 4 up, with the length in units in the low four bits; a unit is
// 4 bytes for Short and 64 for Long. Short offset 4 with 60 bytes gives 1 and 15, hence 0x1F.
// Short offset 0x20000000 would be unit 0x8000000, which shifted by 4 lands on bit 31, the place
// of the route bit, so it is refused. The same offset as Long is only 0x800000 units and fits.
TEST(HostAddressLength, HoldsOffsetAndLengthInUnitsOfTheSizeClass) {
  struct Case {
    std::uint32_t host_offset;
    std::uint32_t bytes;
    HostPacketSize size;
    std::optional<std::uint32_t> field;
  };
  const Case cases[] = {
      {0, 4, HostPacketSize::Short, 0x00000001},
      {4, 60, HostPacketSize::Short, 0x0000001F},
      {0x1FFFFFFC, 4, HostPacketSize::Short, 0x7FFFFFF1},
      {0x1FFFFFFC, 60, HostPacketSize::Short, 0x7FFFFFFF},
      {0x20000000, 4, HostPacketSize::Short, std::nullopt},
      {0xFFFFFFFC, 4, HostPacketSize::Short, std::nullopt},
      {64, 64, HostPacketSize::Long, 0x00000011},
      {0, 960, HostPacketSize::Long, 0x0000000F},
      {4096, 1024, HostPacketSize::Long, 0x00000400},  // 1024 bytes are written as length 0
      {0x20000000, 64, HostPacketSize::Long, 0x08000001},
      {0xFFFFFFC0, 64, HostPacketSize::Long, 0x3FFFFFF1},
      {0xFFFFFFC0, 1024, HostPacketSize::Long, 0x3FFFFFF0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.host_offset << ", " << c.bytes);
    const auto field = host_address_length(c.host_offset, c.bytes, c.size);
    if (c.field) {
      ASSERT_TRUE(field.has_value());
      EXPECT_EQ(*field, *c.field) << std::hex << *field;
    } else {
      expect_host_packet_error(field);
    }
  }
}

// The first word joins opcode, tile and window address, the second the route bit, offset and
// length. For tile 63 at 0x53000, the address is 0x3000 / 32 = 0x180 past the window start; with
// bit 9 of the opcode that makes 0x380, and the tile adds 0x1F8000, giving 0xEC1F8380. The
// window's last slot is 0x53FE0, number 511, which fills all nine address bits.
TEST(HostToTilePacket, EncodesTileWindowAddressOffsetAndLength) {
  struct Case {
    std::uint16_t tile;
    std::uint32_t tile_address;
    std::uint32_t host_offset;
    std::uint32_t bytes;
    ExpectedHeader words;
  };
  const Case cases[] = {
      {0, 0x50000, 0, 4, HostPacketHeader{0xCC000200, 0x00000001}},
      {0, 0x50000, 0, 60, HostPacketHeader{0xCC000200, 0x0000000F}},
      {0, 0x50000, 0, 64, HostPacketHeader{0xEC000200, 0x00000001}},
      {63, 0x53000, 64, 64, HostPacketHeader{0xEC1F8380, 0x80000011}},
      {63, 0x53000, 4096, 1024, HostPacketHeader{0xEC1F8380, 0x80000400}},
      {0, 0x53FE0, 0, 64, HostPacketHeader{0xEC0003FF, 0x00000001}},
      {1, 0x50020, 4, 8, HostPacketHeader{0xCC008201, 0x80000012}},
      {0, 0x50000, 0x1FFFFFFC, 4, HostPacketHeader{0xCC000200, 0x7FFFFFF1}},
      {0, 0x50000, 0xFFFFFFC0, 64, HostPacketHeader{0xEC000200, 0x3FFFFFF1}},
      {0, 0x50000, 0x20000000, 4, std::nullopt},
      // The last tile whose number survives bit 26 of the opcode, and the first that would
      // alias tile t - 2048.
      {2047, 0x50000, 0, 4, HostPacketHeader{0xCFFF8200, 0x80000001}},
      {2048, 0x50000, 0, 4, std::nullopt},
      {4095, 0x50000, 0, 4, std::nullopt},
      {4096, 0x50000, 0, 4, std::nullopt},
      // The host exchange window and its 32-byte grid.
      {0, 0x4FFE0, 0, 4, std::nullopt},
      {0, 0x54000, 0, 4, std::nullopt},
      {0, 0x50010, 0, 4, std::nullopt},
      {0, 0x00000000, 0, 4, std::nullopt},
      {0, 0xFFFFFFE0, 0, 4, std::nullopt},
      // Payloads that fit neither size class.
      {0, 0x50000, 0, 0, std::nullopt},
      {0, 0x50000, 0, 62, std::nullopt},
      {0, 0x50000, 0, 1088, std::nullopt},
      {0, 0x50000, 32, 64, std::nullopt},
      {0, 0x50000, 2, 8, std::nullopt},
  };
  for (const Case& c : cases) {
    // The hex setting stays on the stream, so std::dec is needed before the byte count, or it
    // would be printed in hex.
    SCOPED_TRACE(testing::Message()
                 << "tile " << c.tile << " at 0x" << std::hex << c.tile_address << " from 0x"
                 << c.host_offset << ", " << std::dec << c.bytes << " bytes");
    expect_header(host_to_tile_packet(c.tile, c.tile_address, c.host_offset, c.bytes), c.words);
  }
}

// These opcodes leave bit 26 free, so tile 2048 simply sets it, turning 0xA0000000 into
// 0xA4000000, and the range reaches 4095 instead of 2047. A 1024-byte read at offset 0 on an even
// tile has an all-zero second word, and only the Long bit in the first word gives that its
// meaning.
TEST(TileToHostPacket, EncodesTileOffsetAndLengthUpToTile4095) {
  struct Case {
    std::uint16_t tile;
    std::uint32_t host_offset;
    std::uint32_t bytes;
    ExpectedHeader words;
  };
  const Case cases[] = {
      {2, 64, 256, HostPacketHeader{0xA0010000, 0x00000014}},
      {63, 4, 60, HostPacketHeader{0x801F8000, 0x8000001F}},
      {0, 0, 1024, HostPacketHeader{0xA0000000, 0x00000000}},
      {2048, 0, 64, HostPacketHeader{0xA4000000, 0x00000001}},
      {4095, 0, 4, HostPacketHeader{0x87FF8000, 0x80000001}},
      {4096, 0, 4, std::nullopt},
      {0, 0x1FFFFFFC, 4, HostPacketHeader{0x80000000, 0x7FFFFFF1}},
      {0, 0x20000000, 4, std::nullopt},
      {0, 0x20000000, 64, HostPacketHeader{0xA0000000, 0x08000001}},
      {0, 0xFFFFFFC0, 64, HostPacketHeader{0xA0000000, 0x3FFFFFF1}},
      {0, 0, 0, std::nullopt},
      {0, 0, 62, std::nullopt},
      {0, 0, 1088, std::nullopt},
      {0, 32, 64, std::nullopt},
      {0, 2, 8, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tile " << c.tile << " from 0x" << std::hex << c.host_offset
                                    << ", " << std::dec << c.bytes << " bytes");
    expect_header(tile_to_host_packet(c.tile, c.host_offset, c.bytes), c.words);
  }
}

// A length of 0 is valid only through this encoder, as the ordinary host-to-tile one refuses 0
// bytes. With the Short opcode it means no payload, whereas under a Long opcode the same zero
// field means 1024 bytes. The tile and window limits are those of the host-to-tile header.
TEST(ZeroByteReadPacket, IsAShortEmptyHeaderAimedAtTheDummyAddress) {
  struct Case {
    std::uint16_t tile;
    std::uint32_t dummy_tile_address;
    ExpectedHeader words;
  };
  const Case cases[] = {
      {0, 0x50020, HostPacketHeader{0xCC000201, 0x00000000}},
      {63, 0x50020, HostPacketHeader{0xCC1F8201, 0x80000000}},
      {0, 0x50000, HostPacketHeader{0xCC000200, 0x00000000}},
      {0, 0x53FE0, HostPacketHeader{0xCC0003FF, 0x00000000}},
      {2047, 0x50000, HostPacketHeader{0xCFFF8200, 0x80000000}},
      {2048, 0x50000, std::nullopt},
      {4095, 0x50000, std::nullopt},
      {4096, 0x50000, std::nullopt},
      {0, 0x4FFE0, std::nullopt},
      {0, 0x54000, std::nullopt},
      {0, 0x50010, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "tile " << c.tile << " at 0x" << std::hex << c.dummy_tile_address);
    expect_header(zero_byte_read_packet(c.tile, c.dummy_tile_address), c.words);
  }
}

// The field table covers every bit of each word once, and its opcode bits are those the
// opcodes set: a field given a wrong place or width breaks one of these.
TEST(HostHeaderFields, EachWordsFieldsCoverItsBitsOnceAndTheOpcodesSetTheirBits) {
  // Both tables are viewed as spans so that one loop can walk them, whatever their lengths.
  for (const auto& fields : {std::span<const HostHeaderField>(HEADER_WORD0_FIELDS),
                             std::span<const HostHeaderField>(HEADER_WORD1_FIELDS)}) {
    std::uint32_t covered = 0;
    unsigned next_high = 31;
    for (const HostHeaderField& field : fields) {
      // Relies on the fields being listed from the highest bit down; each must start just below
      // the previous one.
      EXPECT_EQ(field.high_bit(), next_high) << "fields run from bit 31 down without a gap";
      EXPECT_EQ(covered & field.word_mask(), 0u);
      covered |= field.word_mask();
      next_high = field.shift - 1;
    }
    // Catches a table whose last field ends above bit 0, which the check for gaps between
    // neighbours cannot see.
    EXPECT_EQ(covered, 0xFFFFFFFFu);
  }
  for (const std::uint32_t opcode : {HOST_TO_TILE_SHORT_OPCODE, HOST_TO_TILE_LONG_OPCODE}) {
    EXPECT_NE(opcode & HEADER_HOST_TO_TILE_BIT, 0u);
    EXPECT_EQ(HEADER_OPCODE_BIT_9.read(opcode), 1u);
    // The tile bits that a host-to-tile header may use have to be clear in its opcode, or
    // different tiles would give the same word. Bit 26 fails that condition, which is why tiles
    // from 2048 up are refused.
    EXPECT_EQ(opcode & HEADER_HOST_TO_TILE_ROUTE_HIGH.word_mask(), 0u);
    EXPECT_NE(opcode & HEADER_ROUTE_HIGH.word_mask(), 0u) << "the opcode owns bit 26";
  }
  for (const std::uint32_t opcode : {TILE_TO_HOST_SHORT_OPCODE, TILE_TO_HOST_LONG_OPCODE}) {
    // No bit outside the opcode field may be set, which leaves the route bits entirely to the tile
    // number.
    EXPECT_EQ(opcode & (HEADER_HOST_TO_TILE_BIT | ~HEADER_OPCODE.word_mask()), 0u);
  }
  // The Long bit alone separates the sizes within a direction: 0xEC000200 against 0xCC000200, and
  // 0xA0000000 against 0x80000000.
  for (const std::uint32_t opcode : {HOST_TO_TILE_LONG_OPCODE, TILE_TO_HOST_LONG_OPCODE}) {
    EXPECT_NE(opcode & HEADER_LONG_BIT, 0u);
  }
  for (const std::uint32_t opcode : {HOST_TO_TILE_SHORT_OPCODE, TILE_TO_HOST_SHORT_OPCODE}) {
    EXPECT_EQ(opcode & HEADER_LONG_BIT, 0u);
  }
  // Sixteen units of 64 bytes, the one Long length that wraps to 0 in the four-bit field; a larger
  // maximum would make lengths ambiguous.
  EXPECT_EQ(HOST_PACKET_LONG_MAX_BYTES, 1024u);
}

}  // namespace
}  // namespace korvo_exchange
