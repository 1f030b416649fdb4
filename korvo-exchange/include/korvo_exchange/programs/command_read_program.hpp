#pragma once

#include <cstdint>
#include <expected>

#include "korvo_exchange/error.hpp"
#include "korvo_exchange/programs/program_refusal.hpp"
#include "korvo_exchange/programs/tile_program.hpp"

namespace korvo_exchange {

// The command word: the host writes it into the command page, and the command read fetches its
// 4 bytes into tile 0, whatever tile the command read's transfer names.
inline constexpr std::uint32_t COMMAND_WORD_BYTES = 4;
inline constexpr std::uint16_t COMMAND_WORD_TILE = 0;

// The program that fetches the 4-byte command word at `host_offset` into tile 0 at
// `destination_address` and sends it onward: 14 instruction words, 6 packet words.
[[nodiscard]] std::expected<TileToHostProgram, ExchangeError> assemble_host_command_read_program(
    std::uint32_t packet_address, std::uint32_t destination_address, std::uint32_t host_offset);

namespace reasoned {

// The same program, or where and why it was refused.
[[nodiscard]] std::expected<TileToHostProgram, ProgramRefusal> assemble_host_command_read_program(
    std::uint32_t packet_address, std::uint32_t destination_address, std::uint32_t host_offset);

}  // namespace reasoned

}  // namespace korvo_exchange
