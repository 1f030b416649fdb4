#pragma once

#include <cstdint>
#include <string_view>

#include "korvo_exchange/encoding/host_packet.hpp"

namespace korvo_runtime::detail {

// Host offset of each direction's first binding and the alignment of every binding's start;
// host offsets below it carry no binding data.
inline constexpr std::uint32_t HOST_BINDING_ALIGNMENT = 64;

// The command word: 4 bytes at the start of the command page, read by tile 0 into the first
// address of the host exchange window.
inline constexpr std::uint16_t COMMAND_READ_TILE = 0;
inline constexpr std::uint32_t COMMAND_READ_TILE_ADDRESS =
    korvo_exchange::HOST_EXCHANGE_WINDOW_BASE;
inline constexpr std::uint32_t COMMAND_READ_BYTES = 4;

// The host exchange description of every laid-out graph.
inline constexpr std::uint32_t HOST_STARTUP_MARK = 23;
inline constexpr std::uint64_t HOST_COMMAND_OFFSET = 0;
inline constexpr std::uint32_t HOST_CALL_COMMAND = 0;
inline constexpr std::string_view HOST_CALL_NAME = "graph";

}  // namespace korvo_runtime::detail
