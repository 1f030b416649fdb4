#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/error.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_exchange/programs/tile_program.hpp"

namespace korvo_fuzz {

using ProgramResult =
    std::expected<korvo_exchange::TileToHostProgram, korvo_exchange::ExchangeError>;

// The rules of each exchange program, given its operands and what the assembler returned: the
// error (exact variant and message, and which check comes first), or the program's sizes, its
// closing word 0x43A00000, its sends and its packet words. Every program is also described by
// the program listing, one line per instruction.

void require_command_read_program(std::uint32_t packet_address, std::uint32_t destination_address,
                                  std::uint32_t host_offset, const ProgramResult& program);

void require_host_to_tile_program(std::uint16_t physical_tile, std::uint32_t tile_address,
                                  std::uint32_t host_offset, std::uint32_t bytes,
                                  std::uint32_t packet_address, const ProgramResult& program);

void require_host_to_tile_coordinator_program(std::uint32_t packet_address,
                                              const ProgramResult& program);

void require_host_to_tile_receiver_program(std::uint16_t physical_tile, std::uint32_t tile_address,
                                           std::uint32_t host_offset, std::uint32_t bytes,
                                           std::uint32_t packet_address,
                                           const ProgramResult& program);

void require_tile_to_host_program(std::uint16_t physical_tile, std::uint32_t tile_address,
                                  std::uint32_t host_offset, std::uint32_t bytes,
                                  std::uint32_t packet_address, std::uint32_t dummy_tile_address,
                                  const ProgramResult& program);

void require_tile_to_host_coordinator_program(std::uint32_t packet_address,
                                              std::uint64_t header_count,
                                              const ProgramResult& program);

void require_tile_to_host_source_program(std::uint16_t physical_tile, std::uint32_t tile_address,
                                         std::uint32_t host_offset, std::uint32_t bytes,
                                         std::uint32_t packet_address,
                                         std::uint32_t dummy_tile_address,
                                         const ProgramResult& program);

// The two instruction builders of the tile-to-host programs.
void require_tile_to_host_coordinator_instructions(
    std::uint32_t xreq_address,
    const std::expected<std::vector<std::uint32_t>, korvo_exchange::ExchangeError>& words);

void require_tile_to_host_source_instructions(
    std::span<const korvo_exchange::HostTransferChunk> chunks, std::uint32_t packet_address,
    const std::expected<std::vector<std::uint32_t>, korvo_exchange::ExchangeError>& words);

// The packet words of a tile-to-host program: the plan's headers in chunk order, word0 first,
// then the closing zero-byte read header, then with `include_xreq` the xreq pair 2, 0.
void require_tile_to_host_packet_words(std::span<const std::uint32_t> words,
                                       std::span<const korvo_exchange::HostTransferChunk> chunks,
                                       const korvo_exchange::HostPacketHeader& close,
                                       bool include_xreq);

}  // namespace korvo_fuzz
