#pragma once

#include <cstdint>
#include <expected>

#include "korvo_exchange/programs/tile_program.hpp"
#include "korvo_runtime/records/host_transfer.hpp"
#include "korvo_runtime/runtime_error.hpp"

namespace korvo_runtime {

// Which program of a transfer to assemble.
enum class HostProgramRole : std::uint8_t { Complete = 0, Coordinator = 1, Source = 2 };

// The fixed message for a role that the transfer's direction has no program for.
inline constexpr std::string_view HOST_PROGRAM_ROLE_MISMATCH =
    "host program role does not match transfer direction";

// Tile addresses at which `host_packet_size` assembles a transfer's complete program.
inline constexpr std::uint32_t DEFAULT_PACKET_ADDRESS = 0x50160;
inline constexpr std::uint32_t DEFAULT_COMMAND_ADDRESS = 0x50000;
inline constexpr std::uint32_t DEFAULT_ZERO_READ_ADDRESS = 0x50020;

// The tile program that carries out `transfer` in `role`.
[[nodiscard]] std::expected<korvo_exchange::TileToHostProgram, RuntimeError> assemble_host_program(
    HostTransfer transfer, HostProgramRole role, std::uint32_t packet_address,
    std::uint32_t command_address, std::uint32_t zero_read_address);

// Bytes of packet words of the transfer's complete program.
[[nodiscard]] std::expected<std::uint64_t, RuntimeError> host_packet_size(
    const HostTransfer& transfer);

}  // namespace korvo_runtime
