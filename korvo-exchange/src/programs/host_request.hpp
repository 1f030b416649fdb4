#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/programs/program_refusal.hpp"

// The request that the command read and the complete host-to-tile program share.
namespace korvo_exchange::detail {

// Words 1 to 10 of a program that asks the host for `request_words` words: load the mux of
// tile 0, send the control pair 1, 0 (pair 0) and the request header (pair 2), then load the
// closing mux value. The caller closes the program.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, ProgramRefusal> host_request_instructions(
    std::uint32_t packet_address, std::uint32_t request_words);

// The packet area of such a program: the pair 1, 0, two unsent zero words, the request header.
[[nodiscard]] std::vector<std::uint32_t> host_request_packet_words(const HostPacketHeader& request);

}  // namespace korvo_exchange::detail
