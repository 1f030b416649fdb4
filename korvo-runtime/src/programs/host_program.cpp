#include "korvo_runtime/programs/host_program.hpp"

#include <utility>

#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_exchange/programs/command_read_program.hpp"
#include "korvo_exchange/programs/host_to_tile_programs.hpp"
#include "korvo_exchange/programs/tile_to_host_programs.hpp"

namespace korvo_runtime {

namespace {

using korvo_exchange::ExchangeError;
using korvo_exchange::TileToHostProgram;

std::expected<TileToHostProgram, RuntimeError> carried(
    std::expected<TileToHostProgram, ExchangeError> program) {
  if (!program) {
    return std::unexpected(RuntimeError::exchange(program.error()));
  }
  return std::move(*program);
}

std::expected<TileToHostProgram, RuntimeError> role_mismatch() {
  return std::unexpected(RuntimeError::fixed(HOST_PROGRAM_ROLE_MISMATCH));
}

std::expected<TileToHostProgram, RuntimeError> to_tile_program(const HostTransfer& t,
                                                               HostProgramRole role,
                                                               std::uint32_t packet_address) {
  switch (role) {
    case HostProgramRole::Complete:
      return carried(korvo_exchange::assemble_host_to_tile_program(
          t.physical_tile, t.tile_address, t.host_offset, t.bytes, packet_address));
    case HostProgramRole::Coordinator:
      return carried(korvo_exchange::assemble_host_to_tile_coordinator_program(packet_address));
    case HostProgramRole::Source:
      return carried(korvo_exchange::assemble_host_to_tile_receiver_program(
          t.physical_tile, t.tile_address, t.host_offset, t.bytes, packet_address));
  }
  return role_mismatch();
}

std::expected<TileToHostProgram, RuntimeError> to_host_program(const HostTransfer& t,
                                                               HostProgramRole role,
                                                               std::uint32_t packet_address,
                                                               std::uint32_t zero_read_address) {
  switch (role) {
    case HostProgramRole::Complete:
      return carried(korvo_exchange::assemble_tile_to_host_program(
          t.physical_tile, t.tile_address, t.host_offset, t.bytes, packet_address,
          zero_read_address));
    case HostProgramRole::Coordinator: {
      // The coordinator needs only how many headers the source will send: the count of the
      // plan, once it is known to succeed.
      if (auto planned = korvo_exchange::check_tile_to_host_plan(t.physical_tile, t.tile_address,
                                                                 t.host_offset, t.bytes);
          !planned) {
        return std::unexpected(RuntimeError::exchange(planned.error()));
      }
      return carried(korvo_exchange::assemble_tile_to_host_coordinator_program(
          packet_address, korvo_exchange::host_transfer_chunk_count(
                              t.host_offset, t.bytes, korvo_exchange::TILE_TO_HOST_LONG_MAX_BYTES)));
    }
    case HostProgramRole::Source:
      return carried(korvo_exchange::assemble_tile_to_host_source_program(
          t.physical_tile, t.tile_address, t.host_offset, t.bytes, packet_address,
          zero_read_address));
  }
  return role_mismatch();
}

}  // namespace

std::expected<TileToHostProgram, RuntimeError> assemble_host_program(
    HostTransfer transfer, HostProgramRole role, std::uint32_t packet_address,
    std::uint32_t command_address, std::uint32_t zero_read_address) {
  switch (transfer.direction) {
    case HostDirection::CommandRead:
      if (role != HostProgramRole::Complete) {
        return role_mismatch();
      }
      return carried(korvo_exchange::assemble_host_command_read_program(
          packet_address, command_address, transfer.host_offset));
    case HostDirection::ToTile:
      return to_tile_program(transfer, role, packet_address);
    case HostDirection::ToHost:
      return to_host_program(transfer, role, packet_address, zero_read_address);
  }
  // A direction or role outside its enumeration selects no program either.
  return role_mismatch();
}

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
