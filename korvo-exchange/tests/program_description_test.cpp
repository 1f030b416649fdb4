/*
 * Checks how describe_program turns instruction words and a packet area address back into
 * annotated lines, and how program_description_text prints them. The packet address decides what a
 * send means: a send whose words all lie in the packet area is described by those words, any other
 * as plain tile memory. One test compares the text with a golden file, the others check single
 * lines, exact text and the addresses that are refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "korvo_exchange/decoding/program_description.hpp"
#include "korvo_exchange/encoding/instructions.hpp"
#include "korvo_exchange/programs/tile_to_host_programs.hpp"

namespace korvo_exchange {
namespace {

// The words of the complete tile-to-host program of tile 5, 512 bytes from tile address 0x1000 to
// host offset 64, packet area at 0x50160, closing read aimed at 0x50020: two chunks.
const TileToHostProgram kTwoChunkProgram{
    .instructions = {0x19800600, 0x438080A0, 0x4180000F, 0x782A02F3, 0x41800007, 0x43A00000,
                     0x40C00001, 0x41800001, 0x19800600, 0x438080A0, 0x19800001, 0x438080A6,
                     0x782A02C3, 0x7FE02003, 0x782A02D3, 0x7FE02203, 0x40A00001, 0x782A02E3,
                     0x41800000, 0x41800007, 0x19800640, 0x438080A0, 0x43A00000},
    .packet_words = {0xA0028000, 0x80000014, 0xA0028000, 0x80000054, 0xCC028201, 0x80000000, 2, 0},
};

// KORVO_EXCHANGE_GOLDEN_DIR has to be defined by the build as a string literal. A file that cannot
// be opened yields an empty string, so it shows up as a text mismatch and not as a read error.
std::string golden(const char* name) {
  std::ifstream file(std::string(KORVO_EXCHANGE_GOLDEN_DIR) + "/" + name);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Describes a freshly assembled program, so a change in either the assembler or the text format
// shows up here. The tests below use fixed words and depend on less.
TEST(DescribeProgram, ListsTheTwoChunkTileToHostProgram) {
  const auto program = assemble_tile_to_host_program(5, 0x1000, 64, 512, 0x50160, 0x50020);
  ASSERT_TRUE(program.has_value());
  const auto description = describe_program(*program, 0x50160);
  ASSERT_TRUE(description.has_value());
  EXPECT_EQ(program_description_text(*description), golden("tile_to_host_program.txt"));
}

TEST(DescribeProgram, AnnotatesEverySendWithWhatItSends) {
  const auto description = describe_program(kTwoChunkProgram, 0x50160);
  ASSERT_TRUE(description.has_value());
  ASSERT_EQ(description->lines.size(), 23u);
  struct Send {
    std::size_t line;
    SentWordsKind kind;
    std::optional<std::uint32_t> first_packet_word;
    std::optional<HostPacketKind> header;
  };
  const Send sends[] = {
      {3, SentWordsKind::ControlPair, 6, std::nullopt},
      {12, SentWordsKind::Header, 0, HostPacketKind::TileToHost},
      {13, SentWordsKind::TileMemory, std::nullopt, std::nullopt},
      {14, SentWordsKind::Header, 2, HostPacketKind::TileToHost},
      {15, SentWordsKind::TileMemory, std::nullopt, std::nullopt},
      {17, SentWordsKind::Header, 4, HostPacketKind::ZeroByteRead},
  };
  // Counting the annotated lines proves that no line outside the table carries a send; the loop
  // alone would miss an extra one.
  const auto annotated = std::ranges::count_if(
      description->lines, [](const ProgramLine& line) { return line.sent.has_value(); });
  EXPECT_EQ(annotated, std::ssize(sends));
  for (const Send& send : sends) {
    SCOPED_TRACE(send.line);
    const auto& sent = description->lines[send.line].sent;
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->kind, send.kind);
    EXPECT_EQ(sent->first_packet_word, send.first_packet_word);
    // transform keeps an absent header absent, so the rows with nullopt also check that no header
    // was decoded.
    EXPECT_EQ(sent->header.transform([](const auto& h) { return h.kind; }), send.header);
  }
  // 0x7FE02003 has base word 0x400, which is byte address 0x1000, and a count field of 63, which
  // means 64 words.
  EXPECT_EQ(description->lines[13].sent->address, 0x1000u);
  EXPECT_EQ(description->lines[13].sent->count, 64u);
}

// Sends that read packet words that are no header and no control pair, a single word, and
// words that reach past the end of the packet area.
TEST(DescribeProgram, ShowsOtherPacketWordsAsTheyAre) {
  const TileToHostProgram program{
      .instructions = {*encode_send(1, 3, 0x40), *encode_send(1, 3, 0x42), *encode_send(0, 3, 0x43),
                       *encode_send(1, 3, 0x43), 0x12345678},
      .packet_words = {1, 0, 0x80000000, 0x10, 7, 0},
  };
  // Address 0x100 is word 0x40, so the four sends start at packet words 0, 2, 3 and 3. The last of
  // them straddles two pairs and must still be listed as raw words.
  const auto description = describe_program(program, 0x100);
  ASSERT_TRUE(description.has_value());
  EXPECT_EQ(program_description_text(*description),
            "0  0x78200203  send 2 words from 0x100 (dir 3)\n"
            "               packet words 0..1 = 0x1 0x0: control pair\n"
            "1  0x78200213  send 2 words from 0x108 (dir 3)\n"
            "               packet words 2..3 = 0x80000000 0x10\n"
            "2  0x7800021b  send 1 word from 0x10c (dir 3)\n"
            "               packet word 3 = 0x10\n"
            "3  0x7820021b  send 2 words from 0x10c (dir 3)\n"
            "               packet words 3..4 = 0x10 0x7\n"
            "4  0x12345678  .word 0x12345678\n");
  EXPECT_EQ(description->lines[1].sent->kind, SentWordsKind::PacketWords);

  const auto past_the_end = describe_program(program, 0xF8);
  ASSERT_TRUE(past_the_end.has_value());
  EXPECT_EQ(past_the_end->lines[3].sent->kind, SentWordsKind::TileMemory);
  EXPECT_TRUE(past_the_end->lines[3].sent->packet_words.empty());
}

TEST(DescribeProgram, RefusesAPacketAreaNoProgramCanHave) {
  // Four words take 16 bytes, which makes 0xFFFFFFF0 the highest address that can be accepted.
  const TileToHostProgram four_words{.instructions = {0x43A00000}, .packet_words = {1, 0, 2, 0}};
  struct Case {
    std::uint32_t packet_address;
    bool accepted;
  };
  const Case cases[] = {
      {0x50164, false},     // not on an 8-byte boundary
      {0x50168, true},      //
      {0xFFFFFFF0, true},   // the area ends exactly at 2^32
      {0xFFFFFFF8, false},  // the area would run past 2^32
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packet_address);
    const auto description = describe_program(four_words, c.packet_address);
    EXPECT_EQ(description.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(description.error(), ExchangeError::host_packet());
    }
  }
}

}  // namespace
}  // namespace korvo_exchange
