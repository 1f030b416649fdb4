/*
 * Checks that a packet area starts on the 8-byte pair grid: 24 passes, 20 is refused.
 */
#include "program_words.hpp"

namespace korvo_exchange::detail {

std::expected<void, Refusal> validate_packet_address(std::uint32_t packet_address) {
  if (packet_address % PACKET_PAIR_BYTES != 0) {
    return std::unexpected(Refusal(RefusalRule::PacketAddressOffPairGrid, packet_address));
  }
  return {};
}

}  // namespace korvo_exchange::detail
