/*
 * Checks how transfers between tile memory and host memory are cut into chunks, and which header
 * words each chunk gets. Two tables drive most of it: one holds chunk plans for both directions,
 * the other the flat word list built from a to-host plan plus a closing header. A row gives either
 * the exact result or no result, which stands for a HostPacket error. A further test hands the
 * shared cutting loop its own encoder to watch the calls it makes, and the last one checks the
 * size and capacity of the word list. The tests share no mutable state.
 */
#include "korvo_exchange/planning/transfer_plan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <tuple>
#include <vector>

namespace korvo_exchange {
namespace {

// Compared as text beside the error value, so a change of wording fails the tests even when the
// error still compares equal.
constexpr const char* kHostPacketMessage = "host exchange address or length is not encodable";

// The direction changes the limits as well as the header. In the rows below, chunks to a tile
// reach 1024 bytes and must start on a 32-byte step inside 0x50000..0x53FFF; chunks to the host
// stop at 256 bytes and accept a tile address such as 0x53004.
enum class Direction { ToTile, ToHost };

// One expected chunk: tile address, host offset, bytes, header words.
struct Chunk {
  std::uint32_t tile_address;
  std::uint32_t host_offset;
  std::uint32_t bytes;
  // Carries the tile number from bit 15 up, and 0x20000000 marks a Long chunk. To the host, tile
  // 2048 gives 0xA0000000 + (2048 << 15) = 0xA4000000. To a tile, the low bits also hold 0x200
  // plus the 32-byte step within the window: 0x53000 is step 0x180, hence 0x380. The tile address
  // of a to-host chunk appears in neither word, so the plan has to carry it separately.
  std::uint32_t word0;
  // Packs host offset and length. A Long chunk holds offset / 4 plus the count of 64-byte units in
  // the low four bits: 960 bytes at 0xC40 give 0x310 + 15 = 0x31F, and a full 1024 wraps to 0. A
  // Short chunk holds (offset / 4) << 4 plus the count of 4-byte words: 36 bytes at 0x44 give
  // 0x110 + 9 = 0x119. This is why a Short offset must stay below 0x20000000, where the shifted
  // value would reach bit 31.
  std::uint32_t word1;
};

struct PlanCase {
  const char* name;
  Direction direction;
  // Wide enough to express tiles that must be refused. To a tile the limit is 2047, because 2048
  // << 15 is 0x04000000, a bit already set in the 0xCC and 0xEC prefixes, so the header would
  // equal that of tile 0. To the host that bit is free and the limit is 4095.
  std::uint16_t tile;
  std::uint32_t tile_address;
  std::uint32_t host_offset;
  std::uint32_t bytes;
  std::optional<std::vector<Chunk>> chunks;  // nothing: the plan fails with HostPacket
};

// Both planners take the same arguments in the same order, so one table can serve both directions.
std::expected<std::vector<HostTransferChunk>, ExchangeError> plan(const PlanCase& c) {
  return c.direction == Direction::ToTile
             ? plan_host_to_tile(c.tile, c.tile_address, c.host_offset, c.bytes)
             : plan_tile_to_host(c.tile, c.tile_address, c.host_offset, c.bytes);
}

// Long chunks need a host offset and a length that are multiples of 64, and no chunk crosses a
// 4096-byte host page. In the first row the chunk at 0xF40 shrinks to 0x1000 - 0xF40 = 192 bytes,
// and the last 64 open the next page. From offset 4, steps of 32 never reach a multiple of 64, so
// 100 bytes become 32 + 32 + 36, all Short. From offset 32 one such step does, so a Long chunk
// takes the middle 64 bytes.
const PlanCase kPlanCases[] = {
    {"a 4096-byte binding to host from offset 64: Long chunks of 256 cut at the page",
     Direction::ToHost, 0, 0x53000, 64, 4096,
     std::vector<Chunk>{
         {0x53000, 0x040, 256, 0xA0000000, 0x014},
         {0x53100, 0x140, 256, 0xA0000000, 0x054},
         {0x53200, 0x240, 256, 0xA0000000, 0x094},
         {0x53300, 0x340, 256, 0xA0000000, 0x0D4},
         {0x53400, 0x440, 256, 0xA0000000, 0x114},
         {0x53500, 0x540, 256, 0xA0000000, 0x154},
         {0x53600, 0x640, 256, 0xA0000000, 0x194},
         {0x53700, 0x740, 256, 0xA0000000, 0x1D4},
         {0x53800, 0x840, 256, 0xA0000000, 0x214},
         {0x53900, 0x940, 256, 0xA0000000, 0x254},
         {0x53A00, 0xA40, 256, 0xA0000000, 0x294},
         {0x53B00, 0xB40, 256, 0xA0000000, 0x2D4},
         {0x53C00, 0xC40, 256, 0xA0000000, 0x314},
         {0x53D00, 0xD40, 256, 0xA0000000, 0x354},
         {0x53E00, 0xE40, 256, 0xA0000000, 0x394},
         {0x53F00, 0xF40, 192, 0xA0000000, 0x3D3},
         {0x53FC0, 0x1000, 64, 0xA0000000, 0x401},
     }},
    {"the same binding to tile: Long chunks of 1024 cut at the page", Direction::ToTile, 0, 0x53000,
     64, 4096,
     std::vector<Chunk>{
         {0x53000, 0x040, 1024, 0xEC000380, 0x010},
         {0x53400, 0x440, 1024, 0xEC0003A0, 0x110},
         {0x53800, 0x840, 1024, 0xEC0003C0, 0x210},
         {0x53C00, 0xC40, 960, 0xEC0003E0, 0x31F},
         {0x53FC0, 0x1000, 64, 0xEC0003FE, 0x401},
     }},
    {"a whole page to the window base", Direction::ToTile, 0, 0x50000, 0, 4096,
     std::vector<Chunk>{
         {0x50000, 0x000, 1024, 0xEC000200, 0x000},
         {0x50400, 0x400, 1024, 0xEC000220, 0x100},
         {0x50800, 0x800, 1024, 0xEC000240, 0x200},
         {0x50C00, 0xC00, 1024, 0xEC000260, 0x300},
     }},
    {"1024 bytes to host go in four Long chunks of 256", Direction::ToHost, 0, 0, 0, 1024,
     std::vector<Chunk>{
         {0x000, 0x000, 256, 0xA0000000, 0x04},
         {0x100, 0x100, 256, 0xA0000000, 0x44},
         {0x200, 0x200, 256, 0xA0000000, 0x84},
         {0x300, 0x300, 256, 0xA0000000, 0xC4},
     }},
    {"1088 bytes to tile: one Long chunk of 1024, then 64", Direction::ToTile, 0, 0x50000, 0, 1088,
     std::vector<Chunk>{
         {0x50000, 0x000, 1024, 0xEC000200, 0x000},
         {0x50400, 0x400, 64, 0xEC000220, 0x101},
     }},
    {"a run that ends on a page boundary is not cut there", Direction::ToTile, 0, 0x50000, 0xC00,
     2048,
     std::vector<Chunk>{
         {0x50000, 0xC00, 1024, 0xEC000200, 0x300},
         {0x50400, 0x1000, 1024, 0xEC000220, 0x400},
     }},
    {"the last 64 bytes of a page in one chunk", Direction::ToHost, 0, 0x53000, 0xFC0, 64,
     std::vector<Chunk>{{0x53000, 0xFC0, 64, 0xA0000000, 0x3F1}}},
    {"100 bytes from host offset 4: two 32-byte chunks, then the rest", Direction::ToHost, 0,
     0x53000, 4, 100,
     std::vector<Chunk>{
         {0x53000, 0x04, 32, 0x80000000, 0x018},
         {0x53020, 0x24, 32, 0x80000000, 0x098},
         {0x53040, 0x44, 36, 0x80000000, 0x119},
     }},
    {"the 32-byte chunks keep a host-to-tile transfer on the 32-byte grid", Direction::ToTile, 0,
     0x50000, 4, 100,
     std::vector<Chunk>{
         {0x50000, 0x04, 32, 0xCC000200, 0x018},
         {0x50020, 0x24, 32, 0xCC000201, 0x098},
         {0x50040, 0x44, 36, 0xCC000202, 0x119},
     }},
    {"128 bytes from host offset 32: Short, Long, Short", Direction::ToHost, 0, 0x53000, 32, 128,
     std::vector<Chunk>{
         {0x53000, 0x20, 32, 0x80000000, 0x088},
         {0x53020, 0x40, 64, 0xA0000000, 0x011},
         {0x53060, 0x80, 32, 0x80000000, 0x208},
     }},
    {"64 bytes from host offset 4080 to host: 16 in the first page, 48 in the next",
     Direction::ToHost, 0, 0x53000, 4080, 64,
     std::vector<Chunk>{
         {0x53000, 0xFF0, 16, 0x80000000, 0x3FC4},
         {0x53010, 0x1000, 48, 0x80000000, 0x400C},
     }},
    {"64 bytes from host offset 4064 to host: 32 on each side of the page boundary",
     Direction::ToHost, 0, 0x53000, 4064, 64,
     std::vector<Chunk>{
         {0x53000, 0xFE0, 32, 0x80000000, 0x3F88},
         {0x53020, 0x1000, 32, 0x80000000, 0x4008},
     }},
    {"64 bytes from host offset 4080 to tile leave the second chunk off the 32-byte grid",
     Direction::ToTile, 0, 0x50000, 4080, 64, std::nullopt},
    {"only a chunk's first byte is held to the window", Direction::ToTile, 0, 0x53FE0, 0, 64,
     std::vector<Chunk>{{0x53FE0, 0, 64, 0xEC0003FF, 0x001}}},
    {"a second chunk past the window fails", Direction::ToTile, 0, 0x53FE0, 0, 96, std::nullopt},
    {"a start below the window fails", Direction::ToTile, 0, 0x4FFE0, 0, 64, std::nullopt},
    {"a start at the window end fails", Direction::ToTile, 0, 0x54000, 0, 64, std::nullopt},
    {"tile 63 to tile", Direction::ToTile, 63, 0x53000, 64, 64,
     std::vector<Chunk>{{0x53000, 64, 64, 0xEC1F8380, 0x80000011}}},
    {"tile 2047 to tile", Direction::ToTile, 2047, 0x50000, 0, 4,
     std::vector<Chunk>{{0x50000, 0, 4, 0xCFFF8200, 0x80000001}}},
    {"tile 2048 to tile would alias tile 0", Direction::ToTile, 2048, 0x50000, 0, 4, std::nullopt},
    {"tile 4095 to tile would alias tile 2047", Direction::ToTile, 4095, 0x50000, 0, 4,
     std::nullopt},
    {"tile 4096 to tile", Direction::ToTile, 4096, 0x50000, 0, 4, std::nullopt},
    {"tile 2048 to host", Direction::ToHost, 2048, 0x53000, 0, 64,
     std::vector<Chunk>{{0x53000, 0, 64, 0xA4000000, 0x001}}},
    {"tile 4095 to host", Direction::ToHost, 4095, 0x53000, 0, 4,
     std::vector<Chunk>{{0x53000, 0, 4, 0x87FF8000, 0x80000001}}},
    {"tile 4096 to host", Direction::ToHost, 4096, 0x53000, 0, 4, std::nullopt},
    {"the highest host offset a Short chunk can carry", Direction::ToHost, 0, 0x53000, 0x1FFFFFFC,
     4, std::vector<Chunk>{{0x53000, 0x1FFFFFFC, 4, 0x80000000, 0x7FFFFFF1}}},
    {"a Short chunk at host offset 0x20000000 fails", Direction::ToHost, 0, 0x53000, 0x20000000, 4,
     std::nullopt},
    {"a plan that fails at its second chunk returns nothing", Direction::ToHost, 0, 0x53000,
     0x1FFFFFFC, 8, std::nullopt},
    {"Long chunks carry on past host offset 0x20000000", Direction::ToHost, 0, 0x53000, 0x1FFFFFC0,
     128,
     std::vector<Chunk>{{0x53000, 0x1FFFFFC0, 64, 0xA0000000, 0x07FFFFF1},
                        {0x53040, 0x20000000, 64, 0xA0000000, 0x08000001}}},
    {"a Long chunk just below the top of host memory", Direction::ToHost, 0, 0x53000, 0xFFFFFF80,
     64, std::vector<Chunk>{{0x53000, 0xFFFFFF80, 64, 0xA0000000, 0x3FFFFFE1}}},
    {"a host end past 0xFFFFFFFF fails although the header fits", Direction::ToHost, 0, 0x53000,
     0xFFFFFFC0, 64, std::nullopt},
    {"a tile end of 0xFFFFFFFC is carried", Direction::ToHost, 0, 0xFFFFFFC0, 0, 60,
     std::vector<Chunk>{{0xFFFFFFC0, 0, 60, 0x80000000, 0x00F}}},
    {"a tile end past 0xFFFFFFFF fails", Direction::ToHost, 0, 0xFFFFFFC4, 0, 60, std::nullopt},
    // The entry checks of both directions.
    {"0 bytes to tile", Direction::ToTile, 0, 0x50000, 0, 0, std::nullopt},
    {"0 bytes to host", Direction::ToHost, 0, 0x53000, 0, 0, std::nullopt},
    {"2 bytes to tile", Direction::ToTile, 0, 0x50000, 0, 2, std::nullopt},
    {"62 bytes to host", Direction::ToHost, 0, 0x53000, 0, 62, std::nullopt},
    {"host offset 2 to tile", Direction::ToTile, 0, 0x50000, 2, 64, std::nullopt},
    {"host offset 2 to host", Direction::ToHost, 0, 0x53000, 2, 64, std::nullopt},
    {"tile address 0x50004 to tile", Direction::ToTile, 0, 0x50004, 0, 64, std::nullopt},
    {"tile address 0x53002 to host", Direction::ToHost, 0, 0x53002, 0, 64, std::nullopt},
    {"a tile address off the 32-byte grid is fine to host", Direction::ToHost, 0, 0x53004, 0, 4,
     std::vector<Chunk>{{0x53004, 0, 4, 0x80000000, 0x001}}},
};

// A failed ASSERT leaves the whole test, so the rows after it do not run; a failed EXPECT lets the
// walk go on.
TEST(TransferPlan, CutsTransfersIntoTheExpectedChunks) {
  for (const PlanCase& c : kPlanCases) {
    // All rows share one test, so the row's name has to be attached to each failure to tell which
    // one broke.
    SCOPED_TRACE(c.name);
    const auto result = plan(c);
    if (!c.chunks) {
      // Must stop here on an unexpected success, since reading error() from a result that holds a
      // value is undefined. The streamed text is evaluated on failure alone, when there is a value
      // to take the size of.
      ASSERT_FALSE(result.has_value()) << result->size() << " chunks";
      EXPECT_EQ(result.error(), ExchangeError::host_packet());
      EXPECT_EQ(result.error().message(), kHostPacketMessage);
      continue;
    }
    ASSERT_TRUE(result.has_value()) << result.error().message();
    // Guards the indexing below: with fewer chunks than expected, (*result)[i] would run past the
    // end.
    ASSERT_EQ(result->size(), c.chunks->size());
    for (std::size_t i = 0; i < c.chunks->size(); ++i) {
      SCOPED_TRACE(testing::Message() << "chunk " << i);
      const Chunk& want = (*c.chunks)[i];
      const HostTransferChunk& got = (*result)[i];
      // The macro prints integers in decimal; the hex copy can be matched against the table.
      EXPECT_EQ(got.tile_address, want.tile_address) << std::hex << got.tile_address;
      EXPECT_EQ(got.host_offset, want.host_offset) << std::hex << got.host_offset;
      EXPECT_EQ(got.bytes, want.bytes);
      EXPECT_EQ(got.header.word0, want.word0) << std::hex << got.header.word0;
      EXPECT_EQ(got.header.word1, want.word1) << std::hex << got.header.word1;
    }
  }
}

// The encoder fails with an address error rather than HostPacket, so a loop that replaced the
// error with its own would be caught.
TEST(TransferPlan, SharedLoopPassesTheEncodersErrorUpUnchanged) {
  using Call = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
  std::vector<Call> calls;
  const auto failing_third =
      [&calls](std::uint32_t tile_address, std::uint32_t host_offset,
               std::uint32_t bytes) -> std::expected<HostPacketHeader, ExchangeError> {
    // Recorded before the failure is decided, so the failing call is in the list too.
    calls.emplace_back(tile_address, host_offset, bytes);
    if (calls.size() == 3) {
      return std::unexpected(ExchangeError::address(tile_address));
    }
    // The content is arbitrary, as the plan ends in an error and its headers are not looked at.
    return HostPacketHeader{tile_address, host_offset};
  };
  // 4096 bytes in chunks of 1024 would take four calls. The third starts at 0x1000 + 2 * 1024 =
  // 0x1800, the address expected in the error.
  const auto result = plan_host_transfer(0x1000, 0, 4096, 1024, failing_third);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), ExchangeError::address(0x1800));
  // Comparing the whole list also shows that no fourth call follows the failure.
  EXPECT_EQ(calls,
            (std::vector<Call>{{0x1000, 0, 1024}, {0x1400, 1024, 1024}, {0x1800, 2048, 1024}}));
}

struct WordsCase {
  const char* name;
  std::uint16_t tile;
  std::uint32_t tile_address;
  std::uint32_t host_offset;
  std::uint32_t bytes;
  // Target of the closing header, which is encoded as a Short to-tile header of zero length at
  // host offset 0, though a plan of 0 bytes is refused. It obeys the to-tile window and 32-byte
  // grid: 0x50020 is step 1, giving the low bits 0x201.
  std::uint32_t dummy_tile_address;
  // Adds the words 2 and 0 after the closing header.
  bool include_xreq;
  std::optional<std::vector<std::uint32_t>> words;  // nothing: fails with HostPacket
};

// Failure can come from either stage. With 0 bytes or tile 4096 the plan itself fails; with tile
// 2048 or a bad dummy address the plan succeeds and the closing header is refused, so no words are
// returned. Tile 2047 is therefore the highest that passes here, although a to-host plan alone
// reaches 4095.
const WordsCase kWordsCases[] = {
    {"one Long chunk, the closing header and the xreq pair", 63, 0x53000, 64, 64, 0x50020, true,
     std::vector<std::uint32_t>{0xA01F8000, 0x80000011, 0xCC1F8201, 0x80000000, 2, 0}},
    {"without the xreq pair", 63, 0x53000, 64, 64, 0x50020, false,
     std::vector<std::uint32_t>{0xA01F8000, 0x80000011, 0xCC1F8201, 0x80000000}},
    {"three chunks", 0, 0x53000, 4, 100, 0x53FE0, false,
     std::vector<std::uint32_t>{0x80000000, 0x018, 0x80000000, 0x098, 0x80000000, 0x119, 0xCC0003FF,
                                0x00000000}},
    {"tile 2047", 2047, 0x53000, 0, 4, 0x50000, true,
     std::vector<std::uint32_t>{0x83FF8000, 0x80000001, 0xCFFF8200, 0x80000000, 2, 0}},
    {"a plan that fails", 0, 0x53000, 64, 0, 0x50020, true, std::nullopt},
    {"a dummy address at the window end", 0, 0x53000, 64, 64, 0x54000, true, std::nullopt},
    {"a dummy address below the window", 0, 0x53000, 64, 64, 0x4FFE0, true, std::nullopt},
    {"a dummy address off the 32-byte grid", 0, 0x53000, 64, 64, 0x50010, true, std::nullopt},
    {"tile 2048, whose plan succeeds but whose closing header would alias tile 0", 2048, 0x53000,
     64, 64, 0x50020, true, std::nullopt},
    {"tile 4096", 4096, 0x53000, 64, 64, 0x50020, true, std::nullopt},
};

TEST(TileToHostPacketWords, ListsHeadersThenTheClosingHeaderThenXreq) {
  for (const WordsCase& c : kWordsCases) {
    SCOPED_TRACE(c.name);
    const auto words = tile_to_host_packet_words(c.tile, c.tile_address, c.host_offset, c.bytes,
                                                 c.dummy_tile_address, c.include_xreq);
    if (!c.words) {
      ASSERT_FALSE(words.has_value()) << words->size() << " words";
      EXPECT_EQ(words.error(), ExchangeError::host_packet());
      EXPECT_EQ(words.error().message(), kHostPacketMessage);
      continue;
    }
    ASSERT_TRUE(words.has_value()) << words.error().message();
    EXPECT_EQ(*words, *c.words);
  }
}

TEST(TileToHostPacketWords, SizesItsVectorOnceForAllWords) {
  // 17 chunks: 34 header words, the closing pair and the xreq pair.
  const auto words = tile_to_host_packet_words(0, 0x53000, 64, 4096, 0x50020, true);
  ASSERT_TRUE(words.has_value()) << words.error().message();
  ASSERT_EQ(words->size(), 38u);
  // Growing step by step would usually overshoot, for instance to 64 when capacity doubles, so
  // equality points to one exact reservation: 17 * 2 + 2 + 2 = 38.
  EXPECT_EQ(words->capacity(), 38u);
  // Second word of the 17th chunk, at index 16 * 2 + 1: 64 bytes at host offset 0x1000 give 0x400
  // + 1. The closing header must follow directly at index 34.
  EXPECT_EQ((*words)[33], 0x401u);
  EXPECT_EQ((*words)[34], 0xCC000201u);
}

}  // namespace
}  // namespace korvo_exchange
