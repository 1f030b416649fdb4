/*
 * Runs deliberately broken tile programs through the exchange model and checks that each is
 * refused with an error giving the tile, the instruction index, that instruction's word and what
 * was expected there. Two well-formed programs, one sending to the host and one requesting from
 * it, are the base for nearly all the cases, most of them altered in one instruction or one packet
 * header. A second test keeps the programs intact and varies which host pages are attached, so the
 * same program is refused first and accepted later.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvo_exchange.hpp"
#include "korvo_sim/model/exchange_model.hpp"
#include "model_fixture.hpp"

namespace korvo_sim {
namespace {

namespace kx = korvo_exchange;
using Program = kx::TileToHostProgram;

// A byte address. The programs are assembled for it and run with it, so both uses must agree or
// the header sends would read other words.
constexpr std::uint32_t PACKET_ADDRESS = 0x50160;

// Tile 5 sends 512 bytes from 0x1000 to host offset 64: coordinator words 0 to 5, source
// prologue 6 to 11, chunk headers at 12 and 14, data at 13 and 15, the delay at 16, the
// closing header at 17, the end at 22.
Program tile_to_host() {
  // The assembler's result is dereferenced without a check, so the arguments must be ones it
  // accepts. 512 bytes go out as two packets of 256, which is why there are two headers and two
  // data sends.
  return *kx::assemble_tile_to_host_program(5, 0x1000, 64, 512, PACKET_ADDRESS, 0x50020);
}
// Tile 0 asks for `bytes` bytes at host offset 0 into 0x50000: the 0xA6 load at 3 and 4, the
// control pair sent at 5, the request at 6.
Program host_to_tile(std::uint32_t bytes = 64) {
  return *kx::assemble_host_to_tile_program(0, 0x50000, 0, bytes, PACKET_ADDRESS);
}
// Takes a byte address and encodes a word address, and the count is one less than the words sent:
// send(63, 3, 0x1000) sends 64 words, 256 bytes, from word 0x400.
std::uint32_t send(std::uint32_t count_minus_one, std::uint32_t direction, std::uint32_t address) {
  return *kx::encode_send(count_minus_one, direction, address / 4);
}

// `program` with instruction `index` replaced by `word`.
Program with_instruction(Program program, std::size_t index, std::uint32_t word) {
  // The program was taken by value, so the caller's copy stays intact and can serve as the base of
  // further cases.
  program.instructions[index] = word;
  return program;
}
// `program` with its packet words from `index` on replaced by the header's two words.
Program with_header(Program program, std::size_t index, kx::HostPacketHeader header) {
  // The index counts 32-bit words, not bytes, and a header takes two of them: index 4 replaces
  // words 4 and 5.
  program.packet_words[index] = header.word0;
  program.packet_words[index + 1] = header.word1;
  return program;
}

// The instruction is where the model notices the fault, which can be later than the one altered.
// The expected text need only be a part of the error's text.
struct ErrorCase {
  const char* name;
  Program program;
  std::uint32_t tile;
  std::uint32_t packet_address;
  std::size_t instruction;
  const char* expected;
};

std::vector<ErrorCase> error_cases() {
  const Program out = tile_to_host();
  const Program in = host_to_tile();
  // Only the first word comes from tile 7's header. The second is kept from the program's own
  // first header, so the sending tile is what the model objects to.
  const kx::HostPacketHeader other_tile{kx::tile_to_host_packet(7, 64, 256)->word0,
                                        out.packet_words[1]};
  // A short send is noticed only at the next one: 63 of 64 words leave 1 owed, so the case
  // altering instruction 13 fails at 14, and the one altering 15 fails at 17. A missing closing
  // header shows only at the end, 22. In the page case 3584 + 1024 = 4608 passes 4096, and offset
  // 8192 is the first byte after a two-page area. A bad packet area or tile number is reported at
  // instruction 0.
  return {
      {"a word outside the instruction set", with_instruction(out, 8, 0x12345678), 5,
       PACKET_ADDRESS, 8, "a word of the exchange instruction set, found 0x12345678"},
      {"a header send moved off its pair",
       with_instruction(out, 12, send(1, 3, PACKET_ADDRESS + 4)), 5, PACKET_ADDRESS, 12,
       "a host packet header or a control pair (1, 0 or 2, 0), found 0x80000014, 0xa0028000"},
      {"a data send one word short", with_instruction(out, 13, send(62, 3, 0x1000)), 5,
       PACKET_ADDRESS, 14,
       "a send of at most the 1 word the tile-to-host header still owes, found 2 words"},
      {"the last data send one word short", with_instruction(out, 15, send(62, 3, 0x1100)), 5,
       PACKET_ADDRESS, 17, "a send of at most the 1 word"},
      {"no closing header", with_instruction(out, 17, kx::SENDS_DONE_WORD), 5, PACKET_ADDRESS, 22,
       "a zero-byte read closing the stream of 2 tile-to-host packets"},
      {"a second closing header", with_instruction(out, 18, out.instructions[17]), 5,
       PACKET_ADDRESS, 18, "no host packet after the zero-byte read that closed the stream"},
      {"a closing header before the data", with_instruction(out, 12, out.instructions[17]), 5,
       PACKET_ADDRESS, 12, "a zero-byte read after the stream's data packets, found it before any"},
      {"a send in another direction", with_instruction(out, 13, send(63, 2, 0x1000)), 5,
       PACKET_ADDRESS, 13, "a send in direction 3, towards the host, found direction 2"},
      {"a header of another tile", with_header(out, 0, other_tile), 5, PACKET_ADDRESS, 12,
       "a tile-to-host header of the sending tile 5, found one of tile 7"},
      {"the 0xA6 count one short", with_instruction(in, 3, kx::setzi_m(8, 15)), 0, PACKET_ADDRESS,
       6, "a request of 15 words, as special register 0xA6 holds, found a request of 16 words"},
      {"no 0xA6 load", with_instruction(in, 4, kx::SENDS_DONE_WORD), 0, PACKET_ADDRESS, 6,
       "special register 0xA6 loaded before a request of 16 words"},
      {"a request across a host page",
       with_header(host_to_tile(1024), 4, *kx::host_to_tile_packet(0, 0x50000, 3584, 1024)), 0,
       PACKET_ADDRESS, 6,
       "a packet inside one host page, found host offset 3584, 1024 bytes, crossing into page 1"},
      {"a request past the area",
       with_header(in, 4, *kx::host_to_tile_packet(0, 0x50000, 8192, 64)), 0, PACKET_ADDRESS, 6,
       "a packet inside the host exchange area of 8192 bytes, found host offset 8192, 64 bytes"},
      {"a send of three words", with_instruction(in, 5, send(2, 3, PACKET_ADDRESS)), 0,
       PACKET_ADDRESS, 5,
       "a send of one header or control pair (2 words), found a send of 3 words"},
      {"a send past tile memory", with_instruction(in, 5, send(1, 3, 0xFFFFC)), 0, PACKET_ADDRESS,
       5, "a send inside tile memory, found 2 words from 0xffffc"},
      {"a packet area past tile memory", in, 0, 0xFFFF8, 0,
       "a packet area of 24 bytes at 0xffff8 inside the memory of a tile 0 to 4095"},
      {"a tile past 4095", in, 4096, PACKET_ADDRESS, 0, "inside the memory of a tile 0 to 4095"},
      {"a command word sent without the delay before it",
       with_instruction(*kx::assemble_host_command_read_program(PACKET_ADDRESS, 0x50000, 0), 11,
                        kx::SENDS_DONE_WORD),
       0, PACKET_ADDRESS, 12, "(2 words), found a send of 1 word"},
  };
}

TEST(ExchangeModelErrors, NameTheTileTheInstructionTheWordAndWhatWasExpected) {
  for (const ErrorCase& c : error_cases()) {
    SCOPED_TRACE(c.name);
    // Area and model are made anew for each case, so nothing a refused program left behind reaches
    // the next.
    std::vector<std::byte> area = test_support::pattern_bytes(2 * kx::HOST_PAGE_BYTES, 1);
    ExchangeModel model(area);
    const std::vector<std::byte> data = test_support::pattern_bytes(512, 2);
    // Fills the 512 bytes that the tile-to-host program sends from tile 5.
    ASSERT_TRUE(model.memory().write(5, 0x1000, data));
    const Program& program = c.program;
    const auto ran = model.run_program(c.tile, program, c.packet_address);
    ASSERT_FALSE(ran) << c.name;
    EXPECT_EQ(ran.error().tile, c.tile);
    EXPECT_EQ(ran.error().instruction, c.instruction);
    // The word is looked up in the altered program, so where the reported instruction is the
    // altered one, the replacement is expected.
    EXPECT_EQ(ran.error().word, program.instructions[c.instruction]);
    EXPECT_NE(ran.error().expected.find(c.expected), std::string::npos) << ran.error().expected;
    EXPECT_NE(ran.error().message().find("tile " + std::to_string(c.tile) + ", instruction " +
                                         std::to_string(c.instruction) + " (0x"),
              std::string::npos)
        << ran.error().message();
  }
}

// Once pages are attached, a request or a tile-to-host packet may only name attached pages.
TEST(ExchangeModelErrors, APacketNamingAPageNeverAttachedIsRefused) {
  std::vector<std::byte> area(2 * kx::HOST_PAGE_BYTES);
  ExchangeModel model(area);
  ASSERT_TRUE(model.memory().write(5, 0x1000, test_support::pattern_bytes(512, 2)));
  EXPECT_FALSE(model.attached_pages());
  // Both programs stay inside page 0: the request reads bytes 0 to 63 and the packets fill 64 to
  // 575. Attaching page 1 alone must therefore refuse both.
  const std::uint32_t command_page_only[] = {1};
  model.attach_pages(command_page_only);
  const struct {
    const char* name;
    Program program;
    std::uint32_t tile;
    std::size_t instruction;
  } cases[] = {{"a request", host_to_tile(), 0, 6}, {"a tile-to-host packet", tile_to_host(), 5, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ran = model.run_program(c.tile, c.program, PACKET_ADDRESS);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().instruction, c.instruction);
    EXPECT_NE(ran.error().expected.find("in page 0, which was never attached"), std::string::npos)
        << ran.error().expected;
  }
  // Page 1 is named a second time, yet the list reads back as exactly 1, 0: no duplicate, and in
  // the order given rather than sorted.
  const std::uint32_t both[] = {1, 0};
  model.attach_pages(both);
  ASSERT_TRUE(model.attached_pages());
  EXPECT_EQ(std::vector(model.attached_pages()->begin(), model.attached_pages()->end()),
            (std::vector<std::uint32_t>{1, 0}));
  // The same model now accepts both programs, so the earlier refusals leave nothing that blocks a
  // later run.
  for (const auto& c : cases) {
    EXPECT_TRUE(model.run_program(c.tile, c.program, PACKET_ADDRESS)) << c.name;
  }
  // A restart forgets the attached pages, even with the same area.
  model.restart(area);
  EXPECT_FALSE(model.attached_pages());
}

}  // namespace
}  // namespace korvo_sim
