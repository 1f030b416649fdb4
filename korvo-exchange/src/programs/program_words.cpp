#include "program_words.hpp"

#include "korvo_exchange/encoding/instructions.hpp"

namespace korvo_exchange::detail {

void append_special_load(std::vector<std::uint32_t>& words, std::uint8_t special,
                         std::uint32_t value) {
  words.push_back(setzi_m(EXCHANGE_M_REGISTER, value));
  words.push_back(put_special_from_m8(special));
}

std::expected<std::uint32_t, Refusal> send_packet_pair(std::uint32_t packet_address,
                                                       std::uint64_t pair) {
  const auto address = packet_pair_address(packet_address, pair);
  if (!address) {
    return std::unexpected(Refusal(RefusalRule::PacketPairPast32Bits, packet_address, pair));
  }
  constexpr std::uint32_t pair_words_minus_one = 1;
  return reasoned::encode_send(pair_words_minus_one, EXCHANGE_SEND_DIRECTION,
                               *address / WORD_BYTES);
}

std::expected<void, Refusal> validate_packet_address(std::uint32_t packet_address) {
  if (packet_address % PACKET_PAIR_BYTES != 0) {
    return std::unexpected(Refusal(RefusalRule::PacketAddressOffPairGrid, packet_address));
  }
  return {};
}

}  // namespace korvo_exchange::detail
