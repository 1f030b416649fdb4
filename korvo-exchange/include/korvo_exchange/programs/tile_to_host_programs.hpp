#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "korvo_exchange/error.hpp"
#include "korvo_exchange/programs/program_refusal.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_exchange/programs/tile_program.hpp"

namespace korvo_exchange {

// Programs that move one tile-to-host transfer from a tile into host memory.

// The coordinator instructions: send the xreq pair 2, 0 from `xreq_address`. 6 words.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, ExchangeError>
tile_to_host_coordinator_instructions(std::uint32_t xreq_address);

// The source instructions: every chunk's header and data, then the closing header.
// 2n + 13 words for n planned chunks.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, ExchangeError>
tile_to_host_source_instructions(std::span<const HostTransferChunk> chunks,
                                 std::uint32_t packet_address);

// The coordinator instructions followed by the source instructions, on one tile.
[[nodiscard]] std::expected<TileToHostProgram, ExchangeError> assemble_tile_to_host_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, std::uint32_t dummy_tile_address);

// Only the coordinator part, for a transfer of `header_count` chunks.
[[nodiscard]] std::expected<TileToHostProgram, ExchangeError>
assemble_tile_to_host_coordinator_program(std::uint32_t packet_address, std::uint64_t header_count);

// Only the source part, on the tile that holds the data.
[[nodiscard]] std::expected<TileToHostProgram, ExchangeError> assemble_tile_to_host_source_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, std::uint32_t dummy_tile_address);

namespace reasoned {

// The same instructions, or where and why they were refused; `words_before` is the number of
// words that precede the source instructions in their program, so that a refusal numbers the
// instruction as the program does.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, ProgramRefusal>
tile_to_host_coordinator_instructions(std::uint32_t xreq_address);
[[nodiscard]] std::expected<std::vector<std::uint32_t>, ProgramRefusal>
tile_to_host_source_instructions(std::span<const HostTransferChunk> chunks,
                                 std::uint32_t packet_address, std::uint64_t words_before = 0);

// The same programs, or where and why they were refused.
[[nodiscard]] std::expected<TileToHostProgram, ProgramRefusal> assemble_tile_to_host_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, std::uint32_t dummy_tile_address);
[[nodiscard]] std::expected<TileToHostProgram, ProgramRefusal>
assemble_tile_to_host_coordinator_program(std::uint32_t packet_address, std::uint64_t header_count);
[[nodiscard]] std::expected<TileToHostProgram, ProgramRefusal>
assemble_tile_to_host_source_program(std::uint16_t physical_tile, std::uint32_t tile_address,
                                     std::uint32_t host_offset, std::uint32_t bytes,
                                     std::uint32_t packet_address,
                                     std::uint32_t dummy_tile_address);

}  // namespace reasoned

}  // namespace korvo_exchange
