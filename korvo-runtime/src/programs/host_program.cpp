/*
 * Picks one assembler for a host transfer by its direction and role, runs it, and hands back
 * either the finished program or the reason there is none. Both public entry points go through the
 * same selection: assemble_host_program keeps the program or the bare error, while
 * explain_host_program drops the program and keeps the full explanation. Nothing is stored between
 * calls, so an explanation is had by assembling again with the same arguments. The packet size is
 * found the same way, by assembling a complete program and measuring it.
 */
#include "korvo_runtime/programs/host_program.hpp"

#include <utility>

#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_exchange/programs/command_read_program.hpp"
#include "korvo_exchange/programs/host_to_tile_programs.hpp"
#include "korvo_exchange/programs/tile_to_host_programs.hpp"
#include "korvo_runtime/programs/host_program_explanation.hpp"

namespace korvo_runtime {

namespace {

using korvo_exchange::ProgramRefusal;
using korvo_exchange::TileToHostProgram;

using Explained = std::expected<TileToHostProgram, HostProgramExplanation>;

// The assembler's program, or its refusal named after the program it was assembling.
Explained carried(std::string_view program,
                  std::expected<TileToHostProgram, ProgramRefusal> assembled) {
  // The refusal is kept in two forms: reduced to its exchange error for callers that want a
  // RuntimeError, and whole, so that notes() can give its text.
  if (!assembled) {
    return std::unexpected(HostProgramExplanation{
        .error = RuntimeError::exchange(assembled.error().error()),
        .program = program,
        .refusal = assembled.error()});
  }
  // The dereferenced value is an lvalue even though the parameter is about to end, so without the
  // move the program and its packet words would be copied.
  return std::move(*assembled);
}

// Leaves `refusal` unset, which is how notes() tells a role that selects no program from an
// assembler that refused.
Explained role_mismatch() {
  return std::unexpected(
      HostProgramExplanation{.error = RuntimeError::fixed(HOST_PROGRAM_ROLE_MISMATCH)});
}

// These names end up in the notes after "in ", so each reads as a noun phrase with its article.
// They view string literals, so a view of one stays valid after the call that returned it.
constexpr std::string_view COMMAND_READ_PROGRAM = "the command read program";
constexpr std::string_view TO_TILE_COMPLETE = "the complete host-to-tile program";
constexpr std::string_view TO_TILE_COORDINATOR = "the host-to-tile coordinator program";
constexpr std::string_view TO_TILE_RECEIVER = "the host-to-tile receiver program";
constexpr std::string_view TO_HOST_COMPLETE = "the complete tile-to-host program";
constexpr std::string_view TO_HOST_COORDINATOR = "the tile-to-host coordinator program";
constexpr std::string_view TO_HOST_SOURCE = "the tile-to-host source program";

// The coordinator program depends on the packet address alone; the tile, the offsets and the byte
// count go into the complete and receiver programs.
Explained to_tile_program(const HostTransfer& t, HostProgramRole role,
                          std::uint32_t packet_address) {
  namespace reasoned = korvo_exchange::reasoned;
  switch (role) {
    case HostProgramRole::Complete:
      return carried(TO_TILE_COMPLETE,
                     reasoned::assemble_host_to_tile_program(t.physical_tile, t.tile_address,
                                                             t.host_offset, t.bytes,
                                                             packet_address));
    case HostProgramRole::Coordinator:
      return carried(TO_TILE_COORDINATOR,
                     reasoned::assemble_host_to_tile_coordinator_program(packet_address));
    // In this direction the bytes come from the host, so the Source role selects the receiver
    // program, which takes the same arguments as the complete one.
    case HostProgramRole::Source:
      return carried(TO_TILE_RECEIVER, reasoned::assemble_host_to_tile_receiver_program(
                                           t.physical_tile, t.tile_address, t.host_offset,
                                           t.bytes, packet_address));
  }
  return role_mismatch();
}

Explained to_host_program(const HostTransfer& t, HostProgramRole role,
                          std::uint32_t packet_address, std::uint32_t zero_read_address) {
  namespace reasoned = korvo_exchange::reasoned;
  switch (role) {
    case HostProgramRole::Complete:
      return carried(TO_HOST_COMPLETE, reasoned::assemble_tile_to_host_program(
                                           t.physical_tile, t.tile_address, t.host_offset,
                                           t.bytes, packet_address, zero_read_address));
    case HostProgramRole::Coordinator: {
      // The coordinator needs only how many headers the source will send: the count of the
      // plan, once it is known to succeed. The plan is walked for its reason only when refused.
      if (!korvo_exchange::check_tile_to_host_plan(t.physical_tile, t.tile_address, t.host_offset,
                                                   t.bytes)) {
        // The callback does nothing because the walk is made only for its error. That error is
        // read without a test, so this walk must refuse whatever check_tile_to_host_plan refuses.
        const auto planned = reasoned::for_each_tile_to_host_chunk(
            t.physical_tile, t.tile_address, t.host_offset, t.bytes,
            [](const korvo_exchange::HostTransferChunk&) {});
        // The planner's refusal is wrapped as a ProgramRefusal at the planning step, so that it
        // passes through carried() like one from an assembler.
        return carried(TO_HOST_COORDINATOR,
                       std::unexpected(ProgramRefusal{.refusal = planned.error().refusal,
                                                      .step = korvo_exchange::PLAN_STEP}));
      }
      // The host offset and byte count reach the coordinator only as a chunk count, and the tile
      // not at all. A coordinator and its source must therefore be assembled from the same
      // transfer, or the expected number of headers will not match those sent.
      return carried(TO_HOST_COORDINATOR,
                     reasoned::assemble_tile_to_host_coordinator_program(
                         packet_address,
                         korvo_exchange::host_transfer_chunk_count(
                             t.host_offset, t.bytes, korvo_exchange::TILE_TO_HOST_LONG_MAX_BYTES)));
    }
    case HostProgramRole::Source:
      return carried(TO_HOST_SOURCE, reasoned::assemble_tile_to_host_source_program(
                                         t.physical_tile, t.tile_address, t.host_offset, t.bytes,
                                         packet_address, zero_read_address));
  }
  return role_mismatch();
}

// Each direction takes just the addresses it needs: the command address matters only to a command
// read, and the zero read address only to a transfer to the host.
Explained explained_host_program(HostTransfer transfer, HostProgramRole role,
                                 std::uint32_t packet_address, std::uint32_t command_address,
                                 std::uint32_t zero_read_address) {
  switch (transfer.direction) {
    case HostDirection::CommandRead:
      // A command read is not split between tiles, so the coordinator and source roles are refused
      // before anything is assembled.
      if (role != HostProgramRole::Complete) {
        return role_mismatch();
      }
      // Of the transfer only the host offset is used here; its tile, tile address and byte count
      // have no effect.
      return carried(COMMAND_READ_PROGRAM,
                     korvo_exchange::reasoned::assemble_host_command_read_program(
                         packet_address, command_address, transfer.host_offset));
    case HostDirection::ToTile:
      return to_tile_program(transfer, role, packet_address);
    case HostDirection::ToHost:
      return to_host_program(transfer, role, packet_address, zero_read_address);
  }
  // A direction or role outside its enumeration selects no program either.
  return role_mismatch();
}

}  // namespace

// On refusal the program's name and the detailed refusal are dropped; explain_host_program gives
// them for the same arguments.
std::expected<TileToHostProgram, RuntimeError> assemble_host_program(
    HostTransfer transfer, HostProgramRole role, std::uint32_t packet_address,
    std::uint32_t command_address, std::uint32_t zero_read_address) {
  auto program =
      explained_host_program(transfer, role, packet_address, command_address, zero_read_address);
  if (!program) {
    return std::unexpected(program.error().error);
  }
  return std::move(*program);
}

// Returns nothing when the program assembles. It does the full work of assembling to find that
// out, so it suits the path after a refusal better than a check before every call.
std::optional<HostProgramExplanation> explain_host_program(HostTransfer transfer,
                                                           HostProgramRole role,
                                                           std::uint32_t packet_address,
                                                           std::uint32_t command_address,
                                                           std::uint32_t zero_read_address) {
  auto program =
      explained_host_program(transfer, role, packet_address, command_address, zero_read_address);
  if (program) {
    return std::nullopt;
  }
  return program.error();
}

// Gives one note when no assembler was chosen, and otherwise two in reading order: the program
// being assembled, then why it was refused.
std::vector<std::string> HostProgramExplanation::notes() const {
  if (!refusal) {
    return {"no program of this role carries a transfer of this direction"};
  }
  return {"in " + std::string(program), refusal->text()};
}

// The size is that of the complete program at the default addresses, since the caller gives none.
// It counts bytes, not words: 10 packet words give 40. A transfer that cannot be assembled in the
// complete role has no size and returns that error.
std::expected<std::uint64_t, RuntimeError> host_packet_size(const HostTransfer& transfer) {
  const auto program =
      assemble_host_program(transfer, HostProgramRole::Complete, DEFAULT_PACKET_ADDRESS,
                            DEFAULT_COMMAND_ADDRESS, DEFAULT_ZERO_READ_ADDRESS);
  if (!program) {
    return std::unexpected(program.error());
  }
  // The bytes of an allocated vector always fit its size type.
  return std::uint64_t{program->packet_words.size() * sizeof(std::uint32_t)};
}

}  // namespace korvo_runtime
