/*
 * Checks that the host program dispatch picks the right assembler for each transfer direction and
 * role, and that packet sizes computed ahead match the programs. A table pairs a transfer and role
 * with a direct call of the expected assembler. One test compares the dispatch with that call, and
 * another repeats it with one bad address at a time to show which programs use which address. The
 * remaining tests cover roles without a program, the size of a complete program's packets, and a
 * sweep comparing predicted packet areas with assembled ones.
 */
#include "korvo_runtime/programs/host_program.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>

#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_exchange/programs/command_read_program.hpp"
#include "korvo_exchange/programs/host_to_tile_programs.hpp"
#include "korvo_exchange/programs/tile_to_host_programs.hpp"
#include "korvo_runtime/programs/host_names.hpp"
#include "korvo_runtime/programs/host_packet_areas.hpp"

namespace korvo_runtime {
namespace {

using korvo_exchange::ExchangeError;
using korvo_exchange::TileToHostProgram;
using Role = HostProgramRole;

// Three distinct, valid addresses, so that a dispatch passing one in place of another shows.
constexpr std::uint32_t PACKET = 0x50160;
// PACKET, COMMAND and ZERO_READ are all multiples of 32, while OFF_GRID lies 16 past one. Keep new
// addresses distinct, or a swapped argument would go unseen.
constexpr std::uint32_t COMMAND = 0x50040;
constexpr std::uint32_t ZERO_READ = 0x50080;
// A tile address no host packet can name.
constexpr std::uint32_t OFF_GRID = 0x50010;

// The tile address differs from COMMAND. The expected call takes COMMAND and the host offset, so
// the transfer's own tile address has no place in the program.
constexpr HostTransfer kCommandRead{.direction = HostDirection::CommandRead,
                                    .tile_address = 0x50000,
                                    .host_offset = 8192,
                                    .bytes = 4};
// 1024 bytes fit one complete program; the table's copy with 2048 bytes counts as two chunks and
// is refused.
constexpr HostTransfer kToTile{.direction = HostDirection::ToTile,
                               .physical_tile = 63,
                               .tile_address = 0x53000,
                               .host_offset = 4096,
                               .bytes = 1024};
// Two chunks of 256 bytes.
constexpr HostTransfer kToHost{.direction = HostDirection::ToHost,
                               .physical_tile = 5,
                               .tile_address = 0x1000,
                               .host_offset = 64,
                               .bytes = 512};
// So small a transfer needs a single header, which tells a computed header count from a fixed one.
// The fields left out keep their defaults.
constexpr HostTransfer kToHostOneChunk{
    .direction = HostDirection::ToHost, .tile_address = 0x50000, .bytes = 4};

using Direct = std::expected<TileToHostProgram, ExchangeError> (*)(const HostTransfer&);

// A direction and role, and the assembler call the dispatch must make for them.
struct DispatchCase {
  const char* name;
  HostTransfer transfer;
  Role role;
  // A plain function pointer, so the lambdas in the table cannot capture; they reach the addresses
  // as namespace constants.
  Direct direct;
  // Whether the direct call is expected to succeed. It is asserted separately, since a row meant
  // to assemble would otherwise still pass if both sides failed alike.
  bool assembles;
};

// Works on a copy, so the shared constants stay as they are for the other rows.
HostTransfer with_bytes(HostTransfer transfer, std::uint32_t bytes) {
  transfer.bytes = bytes;
  return transfer;
}
HostTransfer with_tile_address(HostTransfer transfer, std::uint32_t tile_address) {
  transfer.tile_address = tile_address;
  return transfer;
}

// The expected result is computed by calling the assembler, not stored as words, so the rows test
// the choice of assembler and its arguments, not the encoding. A new direction or role needs a row
// here to be covered by both tests that walk the table.
const DispatchCase kDispatchCases[] = {
    {"command read", kCommandRead, Role::Complete,
     [](const HostTransfer& t) {
       return korvo_exchange::assemble_host_command_read_program(PACKET, COMMAND, t.host_offset);
     },
     true},
    {"to tile, complete", kToTile, Role::Complete,
     [](const HostTransfer& t) {
       return korvo_exchange::assemble_host_to_tile_program(t.physical_tile, t.tile_address,
                                                            t.host_offset, t.bytes, PACKET);
     },
     true},
    {"to tile, coordinator", kToTile, Role::Coordinator,
     [](const HostTransfer&) {
       // Takes the packet address alone; the transfer is left unnamed because nothing in it
       // matters here.
       return korvo_exchange::assemble_host_to_tile_coordinator_program(PACKET);
     },
     true},
    {"to tile, source is the receiver", kToTile, Role::Source,
     [](const HostTransfer& t) {
       // For ToTile, the Source role means the receiver program, which takes the same arguments as
       // the complete one.
       return korvo_exchange::assemble_host_to_tile_receiver_program(
           t.physical_tile, t.tile_address, t.host_offset, t.bytes, PACKET);
     },
     true},
    {"to host, complete", kToHost, Role::Complete,
     [](const HostTransfer& t) {
       return korvo_exchange::assemble_tile_to_host_program(
           t.physical_tile, t.tile_address, t.host_offset, t.bytes, PACKET, ZERO_READ);
     },
     true},
    {"to host, coordinator of two headers", kToHost, Role::Coordinator,
     [](const HostTransfer&) {
       // The header count is the chunk count: 512 bytes at 256 a chunk give 2. The dispatch has to
       // work it out from the transfer.
       return korvo_exchange::assemble_tile_to_host_coordinator_program(PACKET, 2);
     },
     true},
    {"to host, coordinator of one header", kToHostOneChunk, Role::Coordinator,
     [](const HostTransfer&) {
       return korvo_exchange::assemble_tile_to_host_coordinator_program(PACKET, 1);
     },
     true},
    {"to host, source", kToHost, Role::Source,
     [](const HostTransfer& t) {
       return korvo_exchange::assemble_tile_to_host_source_program(
           t.physical_tile, t.tile_address, t.host_offset, t.bytes, PACKET, ZERO_READ);
     },
     true},
    // Assembler and planning errors arrive unchanged.
    {"command read, host offset off the word grid",
     HostTransfer{.direction = HostDirection::CommandRead, .host_offset = 2, .bytes = 4},
     Role::Complete,
     [](const HostTransfer& t) {
       // Host offset 2 is not a multiple of 4, so the assembler refuses it.
       return korvo_exchange::assemble_host_command_read_program(PACKET, COMMAND, t.host_offset);
     },
     false},
    {"to tile, complete, two chunks", with_bytes(kToTile, 2048), Role::Complete,
     [](const HostTransfer& t) {
       return korvo_exchange::assemble_host_to_tile_program(t.physical_tile, t.tile_address,
                                                            t.host_offset, t.bytes, PACKET);
     },
     false},
    {"to host, complete, data out of the send's reach", with_tile_address(kToHost, 0x100000),
     Role::Complete,
     [](const HostTransfer& t) {
       return korvo_exchange::assemble_tile_to_host_program(
           t.physical_tile, t.tile_address, t.host_offset, t.bytes, PACKET, ZERO_READ);
     },
     false},
    {"to host, coordinator, planning refuses zero bytes", with_bytes(kToHost, 0), Role::Coordinator,
     [](const HostTransfer& t) -> std::expected<TileToHostProgram, ExchangeError> {
       // The coordinator assembler is given only a chunk count, so it cannot see the zero length
       // itself. The error has to come from planning, which must run first and whose error must be
       // passed on. The lambda spells out its return type because its two returns have different
       // types.
       const auto chunks = korvo_exchange::plan_tile_to_host(t.physical_tile, t.tile_address,
                                                             t.host_offset, t.bytes);
       if (!chunks) {
         return std::unexpected(chunks.error());
       }
       return korvo_exchange::assemble_tile_to_host_coordinator_program(PACKET, chunks->size());
     },
     false},
};

// On success the whole programs must be equal. On failure the runtime error must be of the
// Exchange kind and carry the assembler's error and message unaltered.
void expect_same(const std::expected<TileToHostProgram, RuntimeError>& got,
                 const std::expected<TileToHostProgram, ExchangeError>& want) {
  if (want) {
    // Stops the helper before got is dereferenced without a value.
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, *want);
    return;
  }
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind(), RuntimeError::Kind::Exchange);
  EXPECT_EQ(got.error().exchange_error(), want.error());
  EXPECT_EQ(got.error().message(), want.error().message());
}

TEST(AssembleHostProgram, CallsTheAssemblerOfEachDirectionAndRole) {
  for (const DispatchCase& c : kDispatchCases) {
    SCOPED_TRACE(c.name);
    const auto want = c.direct(c.transfer);
    ASSERT_EQ(want.has_value(), c.assembles);
    expect_same(assemble_host_program(c.transfer, c.role, PACKET, COMMAND, ZERO_READ), want);
  }
}

// Puts OFF_GRID in the command slot, then in the zero-read slot. A program that uses the address
// must be refused with the host packet error. One that does not must come out equal to the program
// built with good addresses.
TEST(AssembleHostProgram, EachAddressReachesOnlyItsPrograms) {
  for (const DispatchCase& c : kDispatchCases) {
    // A row that already fails could not show whether the bad address was the cause.
    if (!c.assembles) {
      continue;
    }
    SCOPED_TRACE(c.name);
    const auto want = c.direct(c.transfer);
    const bool reads_command = c.transfer.direction == HostDirection::CommandRead;
    // The ToHost coordinator is built from the packet address and header count alone, so only the
    // complete and source programs see the zero-read address.
    const bool reads_zero_read =
        c.transfer.direction == HostDirection::ToHost && c.role != Role::Coordinator;
    const auto bad_command = assemble_host_program(c.transfer, c.role, PACKET, OFF_GRID, ZERO_READ);
    const auto bad_zero_read = assemble_host_program(c.transfer, c.role, PACKET, COMMAND, OFF_GRID);
    if (reads_command) {
      ASSERT_FALSE(bad_command.has_value());
      EXPECT_EQ(bad_command.error().exchange_error(), ExchangeError::host_packet());
    } else {
      expect_same(bad_command, want);
    }
    if (reads_zero_read) {
      ASSERT_FALSE(bad_zero_read.has_value());
      EXPECT_EQ(bad_zero_read.error().exchange_error(), ExchangeError::host_packet());
    } else {
      expect_same(bad_zero_read, want);
    }
  }
}

TEST(AssembleHostProgram, ToTileCoordinatorIgnoresTheTransfer) {
  // Not even a tile the host can name: the coordinator sends only the control pair.
  const HostTransfer unplannable{.direction = HostDirection::ToTile,
                                 .physical_tile = 4096,
                                 .tile_address = 3,
                                 .host_offset = 5,
                                 .bytes = 7};
  // The table's coordinator row shows that the right-hand side assembles, so equality here means
  // the unplannable transfer assembles too, into the same program.
  EXPECT_EQ(assemble_host_program(unplannable, Role::Coordinator, PACKET, COMMAND, ZERO_READ),
            assemble_host_program(kToTile, Role::Coordinator, PACKET, COMMAND, ZERO_READ));
}

TEST(AssembleHostProgram, RefusesRolesTheDirectionHasNoProgramFor) {
  // Values that are none of the roles or directions used here. The dispatch must refuse them and
  // not fall through to some program.
  const auto invalid_role = static_cast<Role>(3);
  const auto invalid_direction = static_cast<HostDirection>(3);
  const struct {
    const char* name;
    HostTransfer transfer;
    Role role;
  } cases[] = {
      {"command read, coordinator", kCommandRead, Role::Coordinator},
      {"command read, source", kCommandRead, Role::Source},
      {"command read, role 3", kCommandRead, invalid_role},
      {"to tile, role 3", kToTile, invalid_role},
      {"to host, role 3", kToHost, invalid_role},
      {"direction 3", HostTransfer{.direction = invalid_direction}, Role::Complete},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = assemble_host_program(c.transfer, c.role, PACKET, COMMAND, ZERO_READ);
    ASSERT_FALSE(result.has_value());
    // The Message kind with no exchange error shows that the refusal comes from the dispatch
    // itself and not from an assembler. An unknown direction gets the same message, even with the
    // Complete role.
    EXPECT_EQ(result.error().kind(), RuntimeError::Kind::Message);
    EXPECT_EQ(result.error().message(), "host program role does not match transfer direction");
    EXPECT_FALSE(result.error().exchange_error().has_value());
  }
}

// Sizes are in bytes, four to a packet word. A ToHost program of n chunks takes 2n + 4 words: one
// chunk gives 6 words or 24 bytes, two give 8 words or 32 bytes. 4096 bytes would be 16 chunks of
// 256, but starting at host offset 64 makes it 17, so 38 words or 152 bytes.
TEST(HostPacketSize, MeasuresThePacketWordsOfTheCompleteProgram) {
  const struct {
    const char* name;
    HostTransfer transfer;
    std::uint64_t bytes;
  } cases[] = {
      {"command read: 6 packet words", kCommandRead, 24},
      {"to tile: the pair 1, 0, two zero words, the header", kToTile, 24},
      {"to host, one chunk: header, closing header, xreq pair", kToHostOneChunk, 24},
      {"to host, two chunks", kToHost, 32},
      // The paging scenario's binding: 17 chunks, so 2 * 17 + 4 words.
      {"to host, 4096 bytes from host offset 64",
       HostTransfer{.direction = HostDirection::ToHost,
                    .tile_address = 0x53000,
                    .host_offset = 64,
                    .bytes = 4096},
       152},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto size = host_packet_size(c.transfer);
    ASSERT_TRUE(size.has_value()) << size.error().message();
    EXPECT_EQ(*size, c.bytes);
  }
  const auto paged = host_packet_size(HostTransfer{.direction = HostDirection::ToHost,
                                                   .tile_address = 0x53000,
                                                   .host_offset = 64,
                                                   .bytes = 4096});
  ASSERT_TRUE(paged.has_value());
  // One packet area can be larger than the alignment unit, so code that places areas must not
  // reserve a single unit for each.
  EXPECT_GT(*paged, korvo_exchange::HOST_PACKET_ALIGNMENT);
}

TEST(HostPacketSize, PassesAssemblerErrorsOnUnchanged) {
  const auto size = host_packet_size(with_bytes(kToTile, 100));
  ASSERT_FALSE(size.has_value());
  EXPECT_EQ(size.error().exchange_error(), ExchangeError::host_packet());
  EXPECT_EQ(size.error().message(), "host exchange address or length is not encodable");
  // The caller names no role, yet an unknown direction is refused with the same role message that
  // assemble_host_program gives.
  const auto role_free = host_packet_size(HostTransfer{.direction = static_cast<HostDirection>(3)});
  ASSERT_FALSE(role_free.has_value());
  EXPECT_EQ(role_free.error().message(), "host program role does not match transfer direction");
}

// The packet area a program is first given is the one it takes: the model's bound on tile
// memory counts these sizes before any program is assembled. Over every direction and role, on
// and off the 64-byte grid, within a page and across pages.
TEST(HostPacketAreaBytes, IsThePacketAreaEveryAssembledProgramTakes) {
  std::size_t assembled = 0;
  for (const HostDirection direction :
       {HostDirection::CommandRead, HostDirection::ToTile, HostDirection::ToHost}) {
    // The first address is on the 64-byte grid, the second is 32 bytes off it, and the third is
    // aligned only to 4 bytes.
    for (const std::uint32_t tile_address : {0x1000u, 0x1020u, 0x50004u}) {
      // The last two offsets lie 64 and 4 bytes before the end of a 4096-byte page, so longer
      // transfers cross into the next one.
      for (const std::uint32_t host_offset : {0u, 4u, 32u, 64u, 100u, 4032u, 4092u}) {
        for (const std::uint32_t bytes :
             {4u, 32u, 60u, 64u, 96u, 256u, 260u, 1024u, 1028u, 4096u, 5000u, 3u * 4096u + 68u}) {
          // A command read is 4 bytes whatever the loop says, so the byte sizes only repeat it.
          const HostTransfer transfer{.direction = direction,
                                      .physical_tile = 6,
                                      .tile_address = tile_address,
                                      .host_offset = host_offset,
                                      .bytes = direction == HostDirection::CommandRead ? 4 : bytes};
          for (const bool split : {false, true}) {
            // The roles come from the parts list for the split or unsplit transfer, so the sweep
            // compares the parts a transfer is really divided into.
            const auto parts = host_program_parts(transfer, split);
            for (const HostProgramPart& part : parts.list()) {
              const auto program =
                  assemble_host_program(transfer, part.role, PACKET, COMMAND, ZERO_READ);
              // Some combinations are refused by the assembler, and without a program there is no
              // packet area to compare.
              if (!program) {
                continue;
              }
              ++assembled;
              // The words actually assembled, at 4 bytes each, must equal the size predicted from
              // the transfer and role alone. A change to an assembler's packet layout therefore
              // needs the same change in the prediction.
              EXPECT_EQ(program->packet_words.size() * 4,
                        host_packet_area_bytes(transfer, part.role))
                  << host_direction_name(direction).value_or("?") << ", role "
                  << host_program_role_name(part.role).value_or("?") << ", tile address "
                  << tile_address << ", host offset " << host_offset << ", " << transfer.bytes
                  << " bytes";
            }
          }
        }
      }
    }
  }
  // Most of the sweep assembles: the test is not passed by refusals.
  EXPECT_GT(assembled, 1000u);
}

}  // namespace
}  // namespace korvo_runtime
