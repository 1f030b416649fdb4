#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "korvo_exchange/error.hpp"

// Pieces that every exchange program uses: register loads and the sends of two-word packet pairs.
// The programs' literal words (0x4180000F, 0x41800000, 0x41800001, 0x41800003, 0x41800007) are
// written out where they are placed, in the order the device expects them.
namespace korvo_exchange::detail {

// The only m register the exchange programs write.
inline constexpr std::uint8_t M8 = 8;
// Special registers loaded from m8: the host mux value, and the words a request asks for.
inline constexpr std::uint8_t HOST_MUX_SPECIAL = 0xA0;
inline constexpr std::uint8_t REQUEST_WORDS_SPECIAL = 0xA6;
// The host mux value that programs loading 0xA6 put back into 0xA0 near their end.
inline constexpr std::uint32_t HOST_MUX_CLOSE = 0x640;
// Every exchange send goes in this direction.
inline constexpr std::uint32_t SEND_DIRECTION = 3;
// Packet words are sent in two-word pairs: a header or a control pair.
inline constexpr std::uint32_t PACKET_PAIR_BYTES = 8;
// Sends and requests count 32-bit words; tile addresses count bytes.
inline constexpr std::uint32_t WORD_BYTES = 4;

// Loads `value` into special register `special` through m8: two words.
void append_special_load(std::vector<std::uint32_t>& words, std::uint8_t special,
                         std::uint32_t value);

// The tile byte address of pair `pair` of a packet area, or nothing past the 32-bit range.
[[nodiscard]] std::optional<std::uint32_t> packet_pair_address(std::uint32_t packet_address,
                                                               std::uint64_t pair);

// The send of pair `pair` of the packet area at `packet_address`. A pair beyond the 32-bit
// range is beyond the send's reach as well.
[[nodiscard]] std::expected<std::uint32_t, ExchangeError> send_packet_pair(
    std::uint32_t packet_address, std::uint64_t pair);

// Fails with `HostPacket` unless `packet_address` lies on the 8-byte grid of packet pairs.
[[nodiscard]] std::expected<void, ExchangeError> validate_packet_address(
    std::uint32_t packet_address);

}  // namespace korvo_exchange::detail
