/*
 * Pins assemble_host_command_read_program to literal words: one table gives the instructions and
 * packet area expected for accepted arguments, the other the failure expected for refused ones.
 * Both tests walk their table and hand the result to the shared expectation helpers. Because the
 * expected words are not computed by the encoders, a change in encoding shows up as a mismatch.
 */
#include "korvo_exchange/programs/command_read_program.hpp"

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

// Kept in the order the assembler takes them. All three share one type, so a swapped pair in a row
// would still compile.
struct Arguments {
  std::uint32_t packet_address;
  std::uint32_t destination_address;
  std::uint32_t host_offset;
};

struct WordsCase {
  const char* name;
  Arguments arguments;
  Words instructions;
  // The last two words are the request header. In the second word the low four bits count words
  // and the host offset in words sits above them: offset 64 is 16 words, giving 0x100 plus 1, or
  // 0x101.
  Words packet_words;
};

// Only three instruction words differ between rows. Each holds a word index shifted left by 3:
// 0x782A02C3 has the packet area, 0x782A02E3 the header 16 bytes on, and 0x780A0003 the
// destination, where 0x50000 / 4 = 0x14000 becomes 0xA0000. Area 0xFFFE8 is the highest because
// its header then fills 0xFFFF8 to 0xFFFFF.
const WordsCase kWordsCases[] = {
    {"command word at host offset 0 into 0x50000",
     {0x50160, 0x50000, 0},
     {0x19800600, 0x438080A0, 0x4180000F, 0x19800001, 0x438080A6, 0x782A02C3, 0x782A02E3,
      0x41800000, 0x19800640, 0x438080A0, 0x41800003, 0x40A00048, 0x780A0003, 0x43A00000},
     {1, 0, 0, 0, 0xCC000200, 0x00000001}},
    {"command word at host offset 64",
     {0x50160, 0x50000, 64},
     {0x19800600, 0x438080A0, 0x4180000F, 0x19800001, 0x438080A6, 0x782A02C3, 0x782A02E3,
      0x41800000, 0x19800640, 0x438080A0, 0x41800003, 0x40A00048, 0x780A0003, 0x43A00000},
     {1, 0, 0, 0, 0xCC000200, 0x00000101}},
    {"command word at the command page of a two-page layout",
     {0x50160, 0x50000, 8192},
     {0x19800600, 0x438080A0, 0x4180000F, 0x19800001, 0x438080A6, 0x782A02C3, 0x782A02E3,
      0x41800000, 0x19800640, 0x438080A0, 0x41800003, 0x40A00048, 0x780A0003, 0x43A00000},
     {1, 0, 0, 0, 0xCC000200, 0x00008001}},
    {"last destination of the window, 0x53FE0",
     {0x50160, 0x53FE0, 0},
     {0x19800600, 0x438080A0, 0x4180000F, 0x19800001, 0x438080A6, 0x782A02C3, 0x782A02E3,
      0x41800000, 0x19800640, 0x438080A0, 0x41800003, 0x40A00048, 0x780A7FC3, 0x43A00000},
     {1, 0, 0, 0, 0xCC0003FF, 0x00000001}},
    {"highest packet area, 0xFFFE8",
     {0xFFFE8, 0x50000, 0},
     {0x19800600, 0x438080A0, 0x4180000F, 0x19800001, 0x438080A6, 0x783FFFD3, 0x783FFFF3,
      0x41800000, 0x19800640, 0x438080A0, 0x41800003, 0x40A00048, 0x780A0003, 0x43A00000},
     {1, 0, 0, 0, 0xCC000200, 0x00000001}},
};

TEST(CommandReadProgram, GivesItsWords) {
  for (const WordsCase& c : kWordsCases) {
    SCOPED_TRACE(c.name);
    const Arguments& a = c.arguments;
    expect_program(
        assemble_host_command_read_program(a.packet_address, a.destination_address, a.host_offset),
        c.instructions, c.packet_words);
  }
}

struct FailureCase {
  const char* name;
  Arguments arguments;
  Failure failure;
};

// Limits are probed one step outside: host offset 0x20000000 follows 0x1FFFFFFC, and area 0xFFFF0
// puts its header at 0x100000. The last two rows break two rules at once, so they fix which
// failure is reported, and reordering the checks in the assembler would change it.
const FailureCase kFailureCases[] = {
    {"packet area off the 8-byte grid", {0x50164, 0x50000, 0}, HOST_PACKET},
    {"destination off the 32-byte grid", {0x50160, 0x50010, 0}, HOST_PACKET},
    {"destination below the window", {0x50160, 0x4FFE0, 0}, HOST_PACKET},
    {"destination past the window", {0x50160, 0x54000, 0}, HOST_PACKET},
    {"host offset not a multiple of 4", {0x50160, 0x50000, 2}, HOST_PACKET},
    {"host offset beyond a short header", {0x50160, 0x50000, 0x20000000}, HOST_PACKET},
    {"control pair or header past the send's reach", {0xFFFF0, 0x50000, 0}, SEND_OPERAND},
    {"control pair past the send's reach", {0x100000, 0x50000, 0}, SEND_OPERAND},
    {"packet area at the top of the address range", {0xFFFFFFF8, 0x50000, 0}, SEND_OPERAND},
    // Precedence: alignment, then the request header, then the sends.
    {"request header before the sends", {0x100000, 0x50010, 0}, HOST_PACKET},
    {"alignment before the sends", {0xFFFF4, 0x50000, 0}, HOST_PACKET},
};

TEST(CommandReadProgram, RefusesWhatItCannotCarry) {
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.name);
    const Arguments& a = c.arguments;
    expect_failure(
        assemble_host_command_read_program(a.packet_address, a.destination_address, a.host_offset),
        c.failure);
  }
}

}  // namespace
}  // namespace korvo_exchange
