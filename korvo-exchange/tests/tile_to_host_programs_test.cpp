/*
 * Checks the tile-to-host program builders word for word against literal tables, then checks which
 * inputs they refuse and with which error. A complete program is the coordinator's instructions
 * followed by the source's, and its packet words end in an xreq pair that the source form lacks,
 * so the tables hold each part once and are joined per case. Addresses in the packet area follow
 * from the header count: the closing header sits at packet_address + 8 * headers, the xreq pair 8
 * bytes later. The instruction and coordinator builders are also called directly, with inputs that
 * planning would not produce.
 */
#include "korvo_exchange/programs/tile_to_host_programs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "korvo_exchange/encoding/instructions.hpp"
#include "program_expectations.hpp"

namespace korvo_exchange {
namespace {

using test_support::expect_failure;
using test_support::expect_program;
using test_support::expect_words;
using test_support::Failure;
using test_support::HOST_PACKET;
using test_support::SEND_OPERAND;
using test_support::Words;

// Takes `first` by value, so the shared constant tables are copied and stay unchanged. The
// argument order is the layout order: coordinator before source, headers before the xreq pair.
Words concat(Words first, const Words& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The example transfer: tile 5, 512 bytes from tile address 0x1000 to host offset 64, packet
// area 0x50160, zero-byte read aimed at 0x50020. Two chunks of 256 bytes; the xreq pair at
// 0x50178.
const Words kExampleCoordinator = {0x19800600, 0x438080A0, 0x4180000F,
                                   0x782A02F3, 0x41800007, 0x43A00000};
// Each chunk takes two sends, its header and then its data. A send holds its word count less one
// from bit 21 up and its base word address from bit 3 up: 0x782A02C3 sends 2 words from 0x14058 *
// 4 = 0x50160, and 0x7FE02003 sends 64 words from 0x400 * 4 = 0x1000. The second chunk moves on to
// 0x50168 and 0x1100.
const Words kExampleSource = {
    0x40C00001, 0x41800001, 0x19800600, 0x438080A0, 0x19800001, 0x438080A6,  // prologue
    0x782A02C3, 0x7FE02003,                                                  // chunk 0
    0x782A02D3, 0x7FE02203,                                                  // chunk 1
    0x40A00001, 0x782A02E3, 0x41800000, 0x41800007, 0x19800640, 0x438080A0,
    0x43A00000,  // epilogue
};
// Two words per header, in the order the source sends them: both chunks, then the closing header
// that the epilogue sends from 0x50170.
const Words kExampleSourcePackets = {0xA0028000, 0x80000014, 0xA0028000,
                                     0x80000054, 0xCC028201, 0x80000000};

// 100 bytes from tile address 0x2000 to host offset 4: short chunks of 32, 32 and 36 bytes, the
// closing header sent from 0x50178 and the xreq pair from 0x50180.
const Words kShortCoordinator = {0x19800600, 0x438080A0, 0x4180000F,
                                 0x782A0303, 0x41800007, 0x43A00000};
// The third header sits at 0x50170 here, so the closing header moves up to 0x50178, and the
// epilogue's send becomes 0x782A02F3 where the two-chunk table has 0x782A02E3.
const Words kShortSource = {
    0x40C00001, 0x41800001, 0x19800600, 0x438080A0, 0x19800001, 0x438080A6, 0x782A02C3,
    0x78E04003,              // 32 bytes: encode_send(7, 3, 0x800)
    0x782A02D3, 0x78E04043,  // 32 bytes: encode_send(7, 3, 0x808)
    0x782A02E3, 0x79004083,  // 36 bytes: encode_send(8, 3, 0x810)
    0x40A00001, 0x782A02F3, 0x41800000, 0x41800007, 0x19800640, 0x438080A0, 0x43A00000,
};
const Words kShortSourcePackets = {0x80000000, 0x00000018, 0x80000000, 0x00000098,
                                   0x80000000, 0x00000119, 0xCC000201, 0x00000000};

// One 4-byte chunk at host offset 0, its data sent by `data_send`; the xreq pair at 0x50170.
const Words kOneChunkCoordinator = {0x19800600, 0x438080A0, 0x4180000F,
                                    0x782A02E3, 0x41800007, 0x43A00000};
// Only the data send varies with the tile address. The header send from 0x50160 and the closing
// send from 0x50168 depend on the packet area and the chunk count alone.
Words one_chunk_source(std::uint32_t data_send) {
  return {0x40C00001, 0x41800001, 0x19800600, 0x438080A0, 0x19800001,
          0x438080A6, 0x782A02C3, data_send,  0x40A00001, 0x782A02D3,
          0x41800000, 0x41800007, 0x19800640, 0x438080A0, 0x43A00000};
}
// Shared by the cases at tile addresses 0x50000 and 0xFFFFC: the tile address shows up in the data
// send, not in these headers.
const Words kOneChunkSourcePackets = {0x80000000, 0x00000001, 0xCC000201, 0x00000000};

enum class Program { Complete, Source };

// The tables fill this by position, and five of the six fields have the same type, so reordering
// them would still compile and would silently change every case.
struct Transfer {
  std::uint16_t physical_tile;
  std::uint32_t tile_address;
  std::uint32_t host_offset;
  std::uint32_t bytes;
  std::uint32_t packet_address;
  // Where the zero-byte read of the closing header is aimed. The source form needs it too, since
  // its packet words include that header.
  std::uint32_t dummy_tile_address;
};

// Both builders take the same arguments in the same order, so one table can hold cases for either
// form.
std::expected<TileToHostProgram, ExchangeError> assemble(Program program, const Transfer& t) {
  if (program == Program::Complete) {
    return assemble_tile_to_host_program(t.physical_tile, t.tile_address, t.host_offset, t.bytes,
                                         t.packet_address, t.dummy_tile_address);
  }
  return assemble_tile_to_host_source_program(t.physical_tile, t.tile_address, t.host_offset,
                                              t.bytes, t.packet_address, t.dummy_tile_address);
}

struct WordsCase {
  const char* name;
  Program program;
  Transfer transfer;
  Words instructions;
  Words packet_words;
};

// The last two packet words of a complete program. The coordinator's single send points at them.
const Words kXreqPair = {2, 0};

// Copies the tables above while it is being initialised, so they must stay defined before it:
// namespace-scope objects in one file are initialised in order of definition.
const WordsCase kWordsCases[] = {
    {"complete, example transfer: 23 words",
     Program::Complete,
     {5, 0x1000, 64, 512, 0x50160, 0x50020},
     concat(kExampleCoordinator, kExampleSource),
     concat(kExampleSourcePackets, kXreqPair)},
    {"source, example transfer: the last 17 words",
     Program::Source,
     {5, 0x1000, 64, 512, 0x50160, 0x50020},
     kExampleSource,
     kExampleSourcePackets},
    {"complete, three short chunks",
     Program::Complete,
     {0, 0x2000, 4, 100, 0x50160, 0x50020},
     concat(kShortCoordinator, kShortSource),
     concat(kShortSourcePackets, kXreqPair)},
    {"source, three short chunks",
     Program::Source,
     {0, 0x2000, 4, 100, 0x50160, 0x50020},
     kShortSource,
     kShortSourcePackets},
    {"complete, one 4-byte chunk: 21 words",
     Program::Complete,
     {0, 0x50000, 0, 4, 0x50160, 0x50020},
     concat(kOneChunkCoordinator, one_chunk_source(0x780A0003)),
     concat(kOneChunkSourcePackets, kXreqPair)},
    {"complete, the last word the data send reaches, 0xFFFFC",
     Program::Complete,
     {0, 0xFFFFC, 0, 4, 0x50160, 0x50020},
     concat(kOneChunkCoordinator, one_chunk_source(0x781FFFFB)),
     concat(kOneChunkSourcePackets, kXreqPair)},
};

TEST(TileToHostPrograms, GiveTheirWords) {
  for (const WordsCase& c : kWordsCases) {
    SCOPED_TRACE(c.name);
    expect_program(assemble(c.program, c.transfer), c.instructions, c.packet_words);
  }
}

struct CoordinatorCase {
  const char* name;
  std::uint32_t packet_address;
  // Counts the chunk headers without the closing one, so the xreq pair goes at packet_address + 8
  // * (header_count + 1): 0x50160 + 24 = 0x50178 for two headers. It is 64 bits wide, which lets
  // the refusal cases pass counts whose byte size overflows.
  std::uint64_t header_count;
  Words instructions;
  Words packet_words;
};

// The coordinator form knows no transfer, so its packet words hold zeros where the chunk headers
// and the closing header go, and only the xreq pair is filled in. Two headers give six zeros
// before 2, 0.
const CoordinatorCase kCoordinatorCases[] = {
    {"example transfer, two headers", 0x50160, 2, kExampleCoordinator, {0, 0, 0, 0, 0, 0, 2, 0}},
    {"no headers: the pair goes at packet_address + 8",
     0x50160,
     0,
     {0x19800600, 0x438080A0, 0x4180000F, 0x782A02D3, 0x41800007, 0x43A00000},
     {0, 0, 2, 0}},
    {"xreq pair at the last address the send reaches",
     0xFFFE8,
     1,
     {0x19800600, 0x438080A0, 0x4180000F, 0x783FFFF3, 0x41800007, 0x43A00000},
     {0, 0, 0, 0, 2, 0}},
};

TEST(TileToHostPrograms, CoordinatorDependsOnPacketAddressAndHeaderCount) {
  for (const CoordinatorCase& c : kCoordinatorCases) {
    SCOPED_TRACE(c.name);
    expect_program(assemble_tile_to_host_coordinator_program(c.packet_address, c.header_count),
                   c.instructions, c.packet_words);
  }
}

TEST(TileToHostPrograms, SourceInstructionsSendLongChunksInPiecesOf64Words) {
  // 400 bytes in one chunk passed in directly: 64 words, then 36.
  const HostTransferChunk chunk{.tile_address = 0x2000, .host_offset = 0, .bytes = 400};
  // Planning cuts tile-to-host chunks at 256 bytes, which is 64 words and fits one send, so only a
  // chunk passed in directly reaches this split. The second send starts 64 words on, at word
  // 0x840, and carries the other 36.
  const auto words = tile_to_host_source_instructions({&chunk, 1}, 0x50160);
  ASSERT_TRUE(words.has_value()) << words.error().message();
  expect_words(*words, {0x40C00001, 0x41800001, 0x19800600, 0x438080A0, 0x19800001, 0x438080A6,
                        0x782A02C3, 0x7FE04003, 0x7C604203, 0x40A00001, 0x782A02D3, 0x41800000,
                        0x41800007, 0x19800640, 0x438080A0, 0x43A00000});
}

TEST(TileToHostPrograms, InstructionBuildersRefuseWhatTheyCannotSend) {
  const HostTransferChunk chunk{.tile_address = 0x2000, .host_offset = 0, .bytes = 4};
  // An empty chunk list is an error, not a program with only a prologue and epilogue.
  expect_failure(tile_to_host_source_instructions({}, 0x50160), HOST_PACKET);
  expect_failure(tile_to_host_source_instructions({&chunk, 1}, 0x50164), HOST_PACKET);
  // This address is on the 8-byte grid, so the refusal comes from the first header's send: its
  // base word would be 0x40000, one past the last that fits, 0x3FFFF.
  expect_failure(tile_to_host_source_instructions({&chunk, 1}, 0x100000), SEND_OPERAND);
  // The closing header is the first send out of reach.
  expect_failure(tile_to_host_source_instructions({&chunk, 1}, 0xFFFF8), SEND_OPERAND);
  // This builder takes the address of the xreq pair itself, not the start of the packet area.
  expect_failure(tile_to_host_coordinator_instructions(0x50164), HOST_PACKET);
  expect_failure(tile_to_host_coordinator_instructions(0x100000), SEND_OPERAND);
  // Both off the grid and out of reach: the grid check decides the error.
  expect_failure(tile_to_host_coordinator_instructions(0x100004), HOST_PACKET);
}

// Chunk sends written without checks must stop exactly where a send's base word does: a send
// names the first of its words.
TEST(TileToHostPrograms, SourceInstructionsReachTheLastWordASendNamesAndNoFurther) {
  struct ReachCase {
    const char* name;
    std::uint32_t packet_address;
    std::vector<HostTransferChunk> chunks;
    bool sent;
  };
  // The chunks are made by hand and leave host_offset at zero, since only the tile address, the
  // size and the packet address matter to the sends checked here. A 260-byte chunk is 65 words, so
  // its second send carries one word from 256 bytes on: 0xFFEFC + 0x100 = 0xFFFFC is the last
  // word, and 0xFFF00 + 0x100 = 0x100000 is past it.
  const ReachCase cases[] = {
      {"a data send from the last word", 0x50160, {{.tile_address = 0xFFFFC, .bytes = 4}}, true},
      {"a data send from one word past it",
       0x50160,
       {{.tile_address = 0x100000, .bytes = 4}},
       false},
      {"a long chunk's second send from the last word",
       0x50160,
       {{.tile_address = 0xFFEFC, .bytes = 260}},
       true},
      {"a long chunk's second send from one word past it",
       0x50160,
       {{.tile_address = 0xFFF00, .bytes = 260}},
       false},
      {"the second chunk's data past it",
       0x50160,
       {{.tile_address = 0x2000, .bytes = 256}, {.tile_address = 0x100000, .bytes = 8}},
       false},
      {"the closing header at the last pair", 0xFFFF0, {{.tile_address = 0x2000, .bytes = 4}}, true},
  };
  for (const ReachCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto words = tile_to_host_source_instructions(c.chunks, c.packet_address);
    if (!c.sent) {
      expect_failure(words, SEND_OPERAND);
      continue;
    }
    ASSERT_TRUE(words.has_value()) << words.error().message();
    // Base word of the last piece of up to 64 words. The - 1 keeps a chunk of exactly 64 words in
    // one piece: 63 / 64 * 64 = 0, while 65 words give 64 / 64 * 64 = 64.
    const std::uint32_t last_data = c.chunks.back().tile_address / 4 +
                                    (c.chunks.back().bytes / 4 - 1) / 64 * 64;
    // Words left for that last piece, from 1 to 64: 65 - 64 = 1 for the 260-byte chunk.
    const std::uint32_t count = c.chunks.back().bytes / 4 - (last_data - c.chunks.back().tile_address / 4);
    // The last chunk's last data send, then the delay and the closing header's send.
    EXPECT_EQ((*words)[words->size() - 8], *encode_send(count - 1, 3, last_data));
    // The epilogue is seven words with this send second, so it is sixth from the end whatever the
    // number of chunks. The first argument is the word count less one, so 1 sends the two header
    // words.
    EXPECT_EQ((*words)[words->size() - 6],
              *encode_send(1, 3, (c.packet_address + 8 * std::uint32_t(c.chunks.size())) / 4));
  }
}

struct FailureCase {
  const char* name;
  Program program;
  Transfer transfer;
  Failure failure;
};

// A case with one fault shows that the fault is refused. A case with two faults of different kinds
// pins which error wins, so changing the order of the checks breaks it.
const FailureCase kFailureCases[] = {
    // Transfers that planning refuses.
    {"zero bytes", Program::Complete, {0, 0x1000, 0, 0, 0x50160, 0x50020}, HOST_PACKET},
    {"bytes not a multiple of 4",
     Program::Source,
     {0, 0x1000, 0, 6, 0x50160, 0x50020},
     HOST_PACKET},
    {"tile address not a multiple of 4",
     Program::Complete,
     {0, 0x1002, 0, 64, 0x50160, 0x50020},
     HOST_PACKET},
    {"host offset not a multiple of 4",
     Program::Source,
     {0, 0x1000, 2, 64, 0x50160, 0x50020},
     HOST_PACKET},
    {"tile 4096", Program::Complete, {4096, 0x1000, 0, 64, 0x50160, 0x50020}, HOST_PACKET},
    {"host offset beyond a short header",
     Program::Complete,
     {0, 0x1000, 0x20000000, 4, 0x50160, 0x50020},
     HOST_PACKET},
    // The packet area and the closing header.
    {"complete, packet area off the 8-byte grid",
     Program::Complete,
     {0, 0x1000, 0, 64, 0x50164, 0x50020},
     HOST_PACKET},
    {"source, packet area off the 8-byte grid",
     Program::Source,
     {0, 0x1000, 0, 64, 0x50164, 0x50020},
     HOST_PACKET},
    {"complete, zero-byte read off the grid",
     Program::Complete,
     {0, 0x1000, 0, 64, 0x50160, 0x50010},
     HOST_PACKET},
    {"source, zero-byte read past the window",
     Program::Source,
     {0, 0x1000, 0, 64, 0x50160, 0x54000},
     HOST_PACKET},
    // Sends out of reach.
    {"complete, data from 0x100000",
     Program::Complete,
     {0, 0x100000, 0, 4, 0x50160, 0x50020},
     SEND_OPERAND},
    {"source, data from 0x100000",
     Program::Source,
     {0, 0x100000, 0, 4, 0x50160, 0x50020},
     SEND_OPERAND},
    {"complete, xreq pair at 0x100000",
     Program::Complete,
     {0, 0x1000, 0, 4, 0xFFFF0, 0x50020},
     SEND_OPERAND},
    {"source, closing header at 0x100000",
     Program::Source,
     {0, 0x1000, 0, 4, 0xFFFF8, 0x50020},
     SEND_OPERAND},
    // An xreq address past 32 bits is never wrapped into a reachable one.
    {"complete, xreq address past 32 bits",
     Program::Complete,
     {0, 0x1000, 0, 4, 0xFFFFFFF8, 0x50020},
     SEND_OPERAND},
    {"complete, xreq address past 32 bits, packet area off the grid",
     Program::Complete,
     {0, 0x1000, 0, 4, 0xFFFFFFFC, 0x50020},
     HOST_PACKET},
    // Precedence: planning, then every instruction, then the packet words.
    {"planning before the sends",
     Program::Complete,
     {0, 0x1002, 0, 4, 0x100000, 0x50020},
     HOST_PACKET},
    {"complete, instructions before the zero-byte read",
     Program::Complete,
     {0, 0x100000, 0, 4, 0x50160, 0x50010},
     SEND_OPERAND},
    {"source, instructions before the zero-byte read",
     Program::Source,
     {0, 0x1000, 0, 4, 0x100000, 0x50010},
     SEND_OPERAND},
};

TEST(TileToHostPrograms, RefuseWhatTheyCannotCarry) {
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.name);
    expect_failure(assemble(c.program, c.transfer), c.failure);
  }
}

TEST(TileToHostPrograms, CoordinatorRefusesWhatItCannotSend) {
  // At this count, header_count + 1 wraps to 0 in 64 bits, and the xreq address would come out as
  // packet_address itself, a valid send. At max_count / 8 the sum fits, but 8 * 2^61 wraps to 0
  // with the same result.
  constexpr std::uint64_t max_count = std::numeric_limits<std::uint64_t>::max();
  const struct {
    const char* name;
    std::uint32_t packet_address;
    std::uint64_t header_count;
    Failure failure;
  } cases[] = {
      {"packet area off the 8-byte grid", 0x50164, 2, HOST_PACKET},
      {"xreq pair at 0x100000", 0xFFFF0, 1, SEND_OPERAND},
      // Wrapped to 0, this address would be a valid send.
      {"xreq address past 32 bits", 0xFFFFFFF0, 1, SEND_OPERAND},
      {"xreq address past 32 bits, packet area off the grid", 0xFFFFFFF4, 1, HOST_PACKET},
      // Refused before any packet word is made, so nothing of this size is reserved.
      {"header count far past the send's reach", 0x50160, std::uint64_t{1} << 40, SEND_OPERAND},
      {"header count past 64 bits in bytes", 0x50160, max_count / 8, SEND_OPERAND},
      {"header count + 1 past 64 bits", 0x50160, max_count, SEND_OPERAND},
      {"header count + 1 past 64 bits, packet area off the grid", 0x50164, max_count, HOST_PACKET},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected failure must come from the address check alone, before storage for the packet
    // words is sized from header_count.
    expect_failure(assemble_tile_to_host_coordinator_program(c.packet_address, c.header_count),
                   c.failure);
  }
}

}  // namespace
}  // namespace korvo_exchange
