// Where and why assemble_host_program refuses: the program chosen, the assembler's step and
// instruction, and the reason, beside exactly the dispatch's error.

#include "korvo_runtime/programs/host_program_explanation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvo_runtime {
namespace {

// The arguments follow the order of the fields, so each table row below reads as direction, tile,
// tile address, host offset and bytes.
HostTransfer transfer(HostDirection direction, std::uint16_t tile, std::uint32_t tile_address,
                      std::uint32_t host_offset, std::uint32_t bytes) {
  return {.direction = direction,
          .physical_tile = tile,
          .tile_address = tile_address,
          .host_offset = host_offset,
          .bytes = bytes};
}

// The explanation is asked for with exactly the arguments the dispatch refused, so its notes must
// describe that refusal and no other.
TEST(HostProgramExplanation, NamesTheProgramTheStepAndTheReason) {
  struct Case {
    HostTransfer transfer;
    HostProgramRole role;
    std::uint32_t packet_address;
    // The notes run from the outside in: the program first, then the step with its reason. A role
    // without a program has a single note, since there is no step to name.
    std::vector<std::string> notes;
  };
  // Several values sit just past a limit, so that the limit quoted in the note is tested too: tile
  // 4096 after 4095, address 0x100000 after 0xfffff, and host offset 0x20000000 one word after
  // 0x1ffffffc. Packet address 0x50164 leaves 4 when divided by 8.
  const Case cases[] = {
      {transfer(HostDirection::ToTile, 0, 0x50000, 0, 100), HostProgramRole::Complete, 0x50160,
       {"in the complete host-to-tile program",
        "the transfer's single chunk: 100 bytes at host offset 0 plan to 2 chunks where one is "
        "required"}},
      {transfer(HostDirection::ToTile, 0, 0x50000, 0, 64), HostProgramRole::Coordinator,
       0x100000,
       {"in the host-to-tile coordinator program",
        "instruction 4, the send of the control pair: a send from tile address 0x100000 is past "
        "tile address 0xfffff, the last a send reaches"}},
      {transfer(HostDirection::ToHost, 4096, 0x1000, 64, 512), HostProgramRole::Coordinator,
       0x50160,
       {"in the tile-to-host coordinator program",
        "the transfer's plan: tile 4096 is beyond the 4095 that a host packet can name"}},
      {transfer(HostDirection::ToHost, 5, 0x1000, 64, 512), HostProgramRole::Source, 0x50164,
       {"in the tile-to-host source program",
        "the packet area: packet address 0x50164 is not a multiple of 8"}},
      {transfer(HostDirection::CommandRead, 0, 0x50000, 0x20000000, 4), HostProgramRole::Complete,
       0x50160,
       {"in the command read program",
        "the request header: host offset 0x20000000 is beyond what a Short header reaches "
        "(0x1ffffffc)"}},
      {transfer(HostDirection::CommandRead, 0, 0x50000, 0, 4), HostProgramRole::Source, 0x50160,
       {"no program of this role carries a transfer of this direction"}},
  };
  for (const Case& c : cases) {
    // The last note holds the reason and differs from row to row, so it serves as the case's name.
    SCOPED_TRACE(c.notes.back());
    const auto program = assemble_host_program(c.transfer, c.role, c.packet_address,
                                               DEFAULT_COMMAND_ADDRESS, DEFAULT_ZERO_READ_ADDRESS);
    const auto explanation = explain_host_program(c.transfer, c.role, c.packet_address,
                                                  DEFAULT_COMMAND_ADDRESS,
                                                  DEFAULT_ZERO_READ_ADDRESS);
    // Both checks have to stop the test, because the lines after them read the error and the
    // explanation.
    ASSERT_FALSE(program);
    ASSERT_TRUE(explanation);
    EXPECT_EQ(explanation->error, program.error());
    EXPECT_EQ(explanation->notes(), c.notes);
  }
}

TEST(HostProgramExplanation, ThereIsNoneForAProgramThatIsAssembled) {
  // This is the transfer of the source case above, with the complete role and the default packet
  // address. It assembles, so the result must be empty rather than an explanation without notes.
  EXPECT_FALSE(explain_host_program(transfer(HostDirection::ToHost, 5, 0x1000, 64, 512),
                                    HostProgramRole::Complete, DEFAULT_PACKET_ADDRESS,
                                    DEFAULT_COMMAND_ADDRESS, DEFAULT_ZERO_READ_ADDRESS));
}

}  // namespace
}  // namespace korvo_runtime
