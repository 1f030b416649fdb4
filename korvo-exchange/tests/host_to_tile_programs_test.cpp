/*
 * Checks the assemblers that turn one host-to-tile transfer into tile instructions and the words
 * of its packet area. The complete program sends both the pair {1, 0} and the request header; the
 * coordinator sends just the pair and the receiver just the header. One table gives the exact
 * words for accepted transfers and another the error for refused ones, and both reach the
 * assemblers through assemble(). Rows are filled by position, so reordering the struct fields
 * would change their meaning.
 */
#include "korvo_exchange/programs/host_to_tile_programs.hpp"

#include <gtest/gtest.h>

#include "program_expectations.hpp"

namespace korvo_exchange {
namespace {

using test_support::expect_failure;
using test_support::expect_program;
using test_support::Failure;
using test_support::HOST_PACKET;
using test_support::SEND_OPERAND;
using test_support::Words;

// Selects the assembler a row runs, which lets one table cover three functions with different
// parameters.
enum class Program { Complete, Coordinator, Receiver };

// One host-to-tile transfer and the packet area of its program. The coordinator reads only the
// packet address.
struct Transfer {
  std::uint16_t physical_tile;
  std::uint32_t tile_address;
  std::uint32_t host_offset;
  std::uint32_t bytes;
  // A byte address on an 8-byte grid. A send can start at 0xFFFFC at the latest, so the last
  // usable start on this grid is 0xFFFF8. The complete program sends its header from 16 bytes
  // further in, which lowers its own limit to 0xFFFE8.
  std::uint32_t packet_address;
};

std::expected<TileToHostProgram, ExchangeError> assemble(Program program, const Transfer& t) {
  switch (program) {
    case Program::Complete:
      return assemble_host_to_tile_program(t.physical_tile, t.tile_address, t.host_offset, t.bytes,
                                           t.packet_address);
    case Program::Coordinator:
      return assemble_host_to_tile_coordinator_program(t.packet_address);
    case Program::Receiver:
      return assemble_host_to_tile_receiver_program(t.physical_tile, t.tile_address, t.host_offset,
                                                    t.bytes, t.packet_address);
  }
  // Reached just for a value outside the enumerators. With no default in the switch, a compiler
  // that warns about unhandled enumerators can point out a missing case.
  return std::unexpected(ExchangeError::host_packet());
}

struct WordsCase {
  const char* name;
  Program program;
  Transfer transfer;
  // The order is part of the expectation. The complete program puts 0x600 into 0xA0, then the
  // length in 4-byte words into 0xA6 (64 bytes load 0x10, 1024 load 0x100), and sends after that;
  // finally it puts 0x640 into 0xA0 and ends. The receiver starts with sans 1 and loads the mux
  // value of its own tile instead of 0x600.
  Words instructions;
  // In the complete program the header starts at word 4: with the area at 0x50160, 0x782A02C3
  // sends the pair from there and 0x782A02E3 sends the header from 0x50170. The two zero words
  // between them go out with neither send.
  Words packet_words;
};

// Example A: tile 0, 64 bytes from host offset 0 to 0x50000. Example B: tile 63, 1024 bytes from
// host offset 4096 to 0x53000. Both with the packet area at 0x50160.
const WordsCase kWordsCases[] = {
    {"complete, example A",
     Program::Complete,
     {0, 0x50000, 0, 64, 0x50160},
     {0x19800600, 0x438080A0, 0x4180000F, 0x19800010, 0x438080A6, 0x782A02C3, 0x782A02E3,
      0x41800000, 0x19800640, 0x438080A0, 0x43A00000},
     {1, 0, 0, 0, 0xEC000200, 0x00000001}},
    {"complete, example A on tile 3: only the header changes",
     Program::Complete,
     {3, 0x50000, 0, 64, 0x50160},
     {0x19800600, 0x438080A0, 0x4180000F, 0x19800010, 0x438080A6, 0x782A02C3, 0x782A02E3,
      0x41800000, 0x19800640, 0x438080A0, 0x43A00000},
     {1, 0, 0, 0, 0xEC018200, 0x80000001}},
    {"complete, example B: 1024 bytes request 256 words",
     Program::Complete,
     {63, 0x53000, 4096, 1024, 0x50160},
     {0x19800600, 0x438080A0, 0x4180000F, 0x19800100, 0x438080A6, 0x782A02C3, 0x782A02E3,
      0x41800000, 0x19800640, 0x438080A0, 0x43A00000},
     {1, 0, 0, 0, 0xEC1F8380, 0x80000400}},
    {"complete, 60 bytes in one short chunk",
     Program::Complete,
     {0, 0x50000, 0, 60, 0x50160},
     {0x19800600, 0x438080A0, 0x4180000F, 0x1980000F, 0x438080A6, 0x782A02C3, 0x782A02E3,
      0x41800000, 0x19800640, 0x438080A0, 0x43A00000},
     {1, 0, 0, 0, 0xCC000200, 0x0000000F}},
    {"complete, 4 bytes ending a host page",
     Program::Complete,
     {0, 0x50000, 4092, 4, 0x50160},
     {0x19800600, 0x438080A0, 0x4180000F, 0x19800001, 0x438080A6, 0x782A02C3, 0x782A02E3,
      0x41800000, 0x19800640, 0x438080A0, 0x43A00000},
     {1, 0, 0, 0, 0xCC000200, 0x00003FF1}},
    {"complete, highest packet area: header sent from 0xFFFF8",
     Program::Complete,
     {0, 0x50000, 0, 64, 0xFFFE8},
     {0x19800600, 0x438080A0, 0x4180000F, 0x19800010, 0x438080A6, 0x783FFFD3, 0x783FFFF3,
      0x41800000, 0x19800640, 0x438080A0, 0x43A00000},
     {1, 0, 0, 0, 0xEC000200, 0x00000001}},
    {"receiver, example A",
     Program::Receiver,
     {0, 0x50000, 0, 64, 0x50160},
     {0x40C00001, 0x41800001, 0x19800600, 0x438080A0, 0x19800010, 0x438080A6, 0x782A02C3,
      0x41800000, 0x19800640, 0x438080A0, 0x43A00000},
     {0xEC000200, 0x00000001}},
    {"receiver, example A on tile 3 loads mux 0x601",
     Program::Receiver,
     {3, 0x50000, 0, 64, 0x50160},
     {0x40C00001, 0x41800001, 0x19800601, 0x438080A0, 0x19800010, 0x438080A6, 0x782A02C3,
      0x41800000, 0x19800640, 0x438080A0, 0x43A00000},
     {0xEC018200, 0x80000001}},
    {"receiver, example B loads mux 0x63D",
     Program::Receiver,
     {63, 0x53000, 4096, 1024, 0x50160},
     {0x40C00001, 0x41800001, 0x1980063D, 0x438080A0, 0x19800100, 0x438080A6, 0x782A02C3,
      0x41800000, 0x19800640, 0x438080A0, 0x43A00000},
     {0xEC1F8380, 0x80000400}},
    {"receiver, highest packet area 0xFFFF8",
     Program::Receiver,
     {0, 0x50000, 0, 64, 0xFFFF8},
     {0x40C00001, 0x41800001, 0x19800600, 0x438080A0, 0x19800010, 0x438080A6, 0x783FFFF3,
      0x41800000, 0x19800640, 0x438080A0, 0x43A00000},
     {0xEC000200, 0x00000001}},
    {"coordinator at 0x50160",
     Program::Coordinator,
     {0, 0, 0, 0, 0x50160},
     {0x19800600, 0x438080A0, 0x4180000F, 0x782A02C3, 0x43A00000},
     {1, 0}},
    {"coordinator at 0",
     Program::Coordinator,
     {0, 0, 0, 0, 0},
     {0x19800600, 0x438080A0, 0x4180000F, 0x78200003, 0x43A00000},
     {1, 0}},
    {"coordinator at its highest packet area 0xFFFF8",
     Program::Coordinator,
     {0, 0, 0, 0, 0xFFFF8},
     {0x19800600, 0x438080A0, 0x4180000F, 0x783FFFF3, 0x43A00000},
     {1, 0}},
};

// Moving example A to tile 3 changes no instruction of the complete program, but in the receiver
// it changes the first setzi as well as the header.
TEST(HostToTilePrograms, GiveTheirWords) {
  for (const WordsCase& c : kWordsCases) {
    SCOPED_TRACE(c.name);
    expect_program(assemble(c.program, c.transfer), c.instructions, c.packet_words);
  }
}

struct FailureCase {
  const char* name;
  Program program;
  Transfer transfer;
  // The kind of error matters as well as the refusal, since the precedence rows carry two faults
  // and must report the one checked first.
  Failure failure;
};

// A transfer planned into more than one chunk is refused: 8 bytes at offset 4092 cross the
// 4096-byte page after four, while 4 bytes there are accepted above. For a packet area at
// 0xFFFFFFF8, adding 16 in 32 bits would wrap to 8, an address a send can reach, so the refusal
// has to come from the pair's own address.
const FailureCase kFailureCases[] = {
    // Transfers that planning refuses.
    {"zero bytes", Program::Complete, {0, 0x50000, 0, 0, 0x50160}, HOST_PACKET},
    {"bytes not a multiple of 4", Program::Receiver, {0, 0x50000, 0, 62, 0x50160}, HOST_PACKET},
    {"host offset not a multiple of 4",
     Program::Complete,
     {0, 0x50000, 2, 8, 0x50160},
     HOST_PACKET},
    {"tile address off the 32-byte grid",
     Program::Complete,
     {0, 0x50010, 0, 64, 0x50160},
     HOST_PACKET},
    {"tile address below the window", Program::Receiver, {0, 0x4FFE0, 0, 64, 0x50160}, HOST_PACKET},
    {"tile address past the window", Program::Complete, {0, 0x54000, 0, 64, 0x50160}, HOST_PACKET},
    {"tile 4096", Program::Complete, {4096, 0x50000, 0, 64, 0x50160}, HOST_PACKET},
    {"receiver on tile 2048, which a request header cannot name",
     Program::Receiver,
     {2048, 0x50000, 0, 64, 0x50160},
     HOST_PACKET},
    // Transfers that one request header cannot carry.
    {"100 bytes plan to 64 and 36", Program::Complete, {0, 0x50000, 0, 100, 0x50160}, HOST_PACKET},
    {"2048 bytes", Program::Receiver, {0, 0x50000, 0, 2048, 0x50160}, HOST_PACKET},
    {"8 bytes across a page boundary",
     Program::Complete,
     {0, 0x50000, 4092, 8, 0x50160},
     HOST_PACKET},
    {"128 bytes across a page boundary",
     Program::Receiver,
     {0, 0x50000, 4032, 128, 0x50160},
     HOST_PACKET},
    // The packet area.
    {"complete, packet area off the 8-byte grid",
     Program::Complete,
     {0, 0x50000, 0, 64, 0x50164},
     HOST_PACKET},
    {"receiver, packet area off the 8-byte grid",
     Program::Receiver,
     {0, 0x50000, 0, 64, 0x50164},
     HOST_PACKET},
    {"coordinator, packet area off the 8-byte grid",
     Program::Coordinator,
     {0, 0, 0, 0, 0x50164},
     HOST_PACKET},
    {"complete, header past the send's reach",
     Program::Complete,
     {0, 0x50000, 0, 64, 0xFFFF0},
     SEND_OPERAND},
    {"receiver, header past the send's reach",
     Program::Receiver,
     {0, 0x50000, 0, 64, 0x100000},
     SEND_OPERAND},
    {"coordinator, pair past the send's reach",
     Program::Coordinator,
     {0, 0, 0, 0, 0x100000},
     SEND_OPERAND},
    {"complete, packet area at the top of the address range",
     Program::Complete,
     {0, 0x50000, 0, 64, 0xFFFFFFF8},
     SEND_OPERAND},
    // Precedence: planning, then the single chunk, then alignment, then the sends.
    {"complete, planning before the sends",
     Program::Complete,
     {0, 0x50000, 0, 100, 0x100000},
     HOST_PACKET},
    {"receiver, planning before the sends",
     Program::Receiver,
     {0, 0x50010, 0, 64, 0x100000},
     HOST_PACKET},
    {"complete, alignment before the sends",
     Program::Complete,
     {0, 0x50000, 0, 64, 0x100004},
     HOST_PACKET},
    {"coordinator, alignment before the send",
     Program::Coordinator,
     {0, 0, 0, 0, 0x100004},
     HOST_PACKET},
};

// Packet address 0x100004, for instance, is off the 8-byte grid and also past a send's reach, and
// must fail as HOST_PACKET. Reordering the checks in an assembler breaks such rows even if the
// transfer is still refused.
TEST(HostToTilePrograms, RefuseWhatTheyCannotCarry) {
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.name);
    expect_failure(assemble(c.program, c.transfer), c.failure);
  }
}

}  // namespace
}  // namespace korvo_exchange
