#pragma once

#include <cstdint>
#include <expected>

#include "korvo_exchange/error.hpp"
#include "korvo_exchange/programs/program_refusal.hpp"
#include "korvo_exchange/programs/tile_program.hpp"

namespace korvo_exchange {

// Programs that bring one single-chunk host-to-tile transfer into a tile.

// Everything on one tile: the control pair 1, 0, then the transfer's request header.
[[nodiscard]] std::expected<TileToHostProgram, ExchangeError> assemble_host_to_tile_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address);

// Only the control pair 1, 0; independent of the transfer.
[[nodiscard]] std::expected<TileToHostProgram, ExchangeError>
assemble_host_to_tile_coordinator_program(std::uint32_t packet_address);

// Only the request header, with the host mux value of the transfer's tile.
[[nodiscard]] std::expected<TileToHostProgram, ExchangeError>
assemble_host_to_tile_receiver_program(std::uint16_t physical_tile, std::uint32_t tile_address,
                                       std::uint32_t host_offset, std::uint32_t bytes,
                                       std::uint32_t packet_address);

namespace reasoned {

// The same programs, or where and why they were refused.
[[nodiscard]] std::expected<TileToHostProgram, ProgramRefusal> assemble_host_to_tile_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address);
[[nodiscard]] std::expected<TileToHostProgram, ProgramRefusal>
assemble_host_to_tile_coordinator_program(std::uint32_t packet_address);
[[nodiscard]] std::expected<TileToHostProgram, ProgramRefusal>
assemble_host_to_tile_receiver_program(std::uint16_t physical_tile, std::uint32_t tile_address,
                                       std::uint32_t host_offset, std::uint32_t bytes,
                                       std::uint32_t packet_address);

}  // namespace reasoned

}  // namespace korvo_exchange
