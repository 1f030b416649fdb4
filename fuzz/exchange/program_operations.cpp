// The seven program assemblers and the two instruction builders of the tile-to-host programs.

#include <cstdint>
#include <vector>

#include "exchange_operations.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_exchange/programs/command_read_program.hpp"
#include "korvo_exchange/programs/host_to_tile_programs.hpp"
#include "korvo_exchange/programs/tile_to_host_programs.hpp"
#include "operands.hpp"
#include "program_rules.hpp"

namespace korvo_fuzz {

namespace kx = korvo_exchange;

namespace {

// The operands of one transfer.
struct Transfer {
  // Sixteen bits hold far more than the 4096 valid tile numbers, so tiles that must be refused can
  // be drawn too.
  std::uint16_t physical_tile;
  std::uint32_t tile_address;
  std::uint32_t host_offset;
  std::uint32_t bytes;
};

// The members of a braced initialiser are evaluated from left to right, so the operands take their
// input in a fixed order. As arguments of a function call they could be drawn in another order by
// another compiler, and a saved input would then mean a different transfer.
Transfer draw_transfer(FuzzInput& in) {
  return Transfer{.physical_tile = draw_physical_tile(in),
                  .tile_address = draw_tile_address(in),
                  .host_offset = draw_host_offset(in),
                  .bytes = draw_bytes(in)};
}

// Chunks as a caller may pass them: planned ones, or up to four of any address and length.
std::vector<kx::HostTransferChunk> draw_chunks(FuzzInput& in) {
  // One flag picks the source: chunks that follow from a real plan, or chunks with no relation to
  // each other.
  if (in.flag()) {
    const Transfer t = draw_transfer(in);
    // The plan is not const, so that its chunks can be moved out below.
    auto plan = kx::plan_tile_to_host(t.physical_tile, t.tile_address, t.host_offset, t.bytes);
    // A refused plan becomes an empty list, so the caller also meets the case of no chunks.
    return plan ? std::move(*plan) : std::vector<kx::HostTransferChunk>{};
  }
  // The count runs from 0 to 4. The chunks drawn here may overlap, leave gaps or be misaligned,
  // which a planner's output need not show.
  std::vector<kx::HostTransferChunk> chunks(in.below(5));
  for (kx::HostTransferChunk& chunk : chunks) {
    chunk.tile_address = draw_tile_address(in);
    chunk.host_offset = draw_host_offset(in);
    chunk.bytes = draw_bytes(in);
  }
  return chunks;
}

}  // namespace

void fuzz_command_read_program(FuzzInput& in) {
  const std::uint32_t packet_address = draw_packet_address(in);
  const std::uint32_t destination_address = draw_tile_address(in);
  const std::uint32_t host_offset = draw_host_offset(in);
  // The checker gets the operands along with the result, so it can judge a refusal as well as a
  // program. The other functions below follow the same pattern.
  require_command_read_program(
      packet_address, destination_address, host_offset,
      kx::assemble_host_command_read_program(packet_address, destination_address, host_offset));
}

void fuzz_host_to_tile_program(FuzzInput& in) {
  const Transfer t = draw_transfer(in);
  const std::uint32_t packet_address = draw_packet_address(in);
  require_host_to_tile_program(
      t.physical_tile, t.tile_address, t.host_offset, t.bytes, packet_address,
      kx::assemble_host_to_tile_program(t.physical_tile, t.tile_address, t.host_offset, t.bytes,
                                        packet_address));
}

// The coordinator's half depends on the packet address alone; the operands of the transfer go to
// the receiver's half.
void fuzz_host_to_tile_coordinator_program(FuzzInput& in) {
  const std::uint32_t packet_address = draw_packet_address(in);
  require_host_to_tile_coordinator_program(
      packet_address, kx::assemble_host_to_tile_coordinator_program(packet_address));
}

// The receiver takes the same five operands as the whole host-to-tile program, but its result is
// held to rules of its own.
void fuzz_host_to_tile_receiver_program(FuzzInput& in) {
  const Transfer t = draw_transfer(in);
  const std::uint32_t packet_address = draw_packet_address(in);
  require_host_to_tile_receiver_program(
      t.physical_tile, t.tile_address, t.host_offset, t.bytes, packet_address,
      kx::assemble_host_to_tile_receiver_program(t.physical_tile, t.tile_address, t.host_offset,
                                                 t.bytes, packet_address));
}

void fuzz_tile_to_host_program(FuzzInput& in) {
  const Transfer t = draw_transfer(in);
  const std::uint32_t packet_address = draw_packet_address(in);
  // The dummy address is drawn as freely as the transfer's own, so it may be unusable or equal to
  // it.
  const std::uint32_t dummy_tile_address = draw_tile_address(in);
  require_tile_to_host_program(
      t.physical_tile, t.tile_address, t.host_offset, t.bytes, packet_address, dummy_tile_address,
      kx::assemble_tile_to_host_program(t.physical_tile, t.tile_address, t.host_offset, t.bytes,
                                        packet_address, dummy_tile_address));
}

void fuzz_tile_to_host_coordinator_program(FuzzInput& in) {
  const std::uint32_t packet_address = draw_packet_address(in);
  // The header count is a 64-bit operand in its own right, not derived from a transfer, so it need
  // not match any plan.
  const std::uint64_t header_count = draw_header_count(in);
  require_tile_to_host_coordinator_program(
      packet_address, header_count,
      kx::assemble_tile_to_host_coordinator_program(packet_address, header_count));
}

// The source's half takes the full operands of the tile-to-host program, including the dummy
// address, whereas the coordinator's half above needs just a packet address and a count.
void fuzz_tile_to_host_source_program(FuzzInput& in) {
  const Transfer t = draw_transfer(in);
  const std::uint32_t packet_address = draw_packet_address(in);
  const std::uint32_t dummy_tile_address = draw_tile_address(in);
  require_tile_to_host_source_program(
      t.physical_tile, t.tile_address, t.host_offset, t.bytes, packet_address, dummy_tile_address,
      kx::assemble_tile_to_host_source_program(t.physical_tile, t.tile_address, t.host_offset,
                                               t.bytes, packet_address, dummy_tile_address));
}

void fuzz_tile_to_host_coordinator_instructions(FuzzInput& in) {
  // The address comes from the same draw as a packet address, so it meets the same edge cases.
  const std::uint32_t xreq_address = draw_packet_address(in);
  require_tile_to_host_coordinator_instructions(
      xreq_address, kx::tile_to_host_coordinator_instructions(xreq_address));
}

// The builder is called directly with chunks, without an assembler planning them first, so it must
// cope with lists that no planner would produce.
void fuzz_tile_to_host_source_instructions(FuzzInput& in) {
  const std::vector<kx::HostTransferChunk> chunks = draw_chunks(in);
  const std::uint32_t packet_address = draw_packet_address(in);
  // The same list goes to the builder and to the checker, which can then relate the instructions
  // to the chunks they were built from.
  require_tile_to_host_source_instructions(
      chunks, packet_address, kx::tile_to_host_source_instructions(chunks, packet_address));
}

}  // namespace korvo_fuzz
