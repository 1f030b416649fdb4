#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/instructions.hpp"
#include "korvo_exchange/error.hpp"
#include "korvo_exchange/programs/program_refusal.hpp"
#include "korvo_exchange/programs/tile_program.hpp"
#include "korvo_exchange/refusal.hpp"

// Pieces that every exchange program uses: register loads and the sends of two-word packet pairs.
namespace korvo_exchange::detail {

// Sends and requests count 32-bit words; tile addresses count bytes.
inline constexpr std::uint32_t WORD_BYTES = 4;

// Loads `value` into special register `special` through m8: two words.
inline void append_special_load(std::vector<std::uint32_t>& words, std::uint8_t special,
                                std::uint32_t value) {
  words.push_back(setzi_m(EXCHANGE_M_REGISTER, value));
  words.push_back(put_special_from_m8(special));
}

// The tile byte address of pair `pair` of a packet area, or nothing past the 32-bit range.
// Inlined, so that its result stays in registers.
[[nodiscard]] constexpr std::optional<std::uint32_t> packet_pair_address(
    std::uint32_t packet_address, std::uint64_t pair) {
  return checked_mul(std::uint64_t{PACKET_PAIR_BYTES}, pair)
      .and_then([packet_address](std::uint64_t offset) {
        return checked_add(std::uint64_t{packet_address}, offset);
      })
      .and_then([](std::uint64_t address) { return checked_narrow<std::uint32_t>(address); });
}

// The send of pair `pair` of the packet area at `packet_address`. A pair beyond the 32-bit
// range is beyond the send's reach as well. Inlined: programs send a pair per chunk.
[[nodiscard]] constexpr std::expected<std::uint32_t, Refusal> send_packet_pair(
    std::uint32_t packet_address, std::uint64_t pair) {
  const auto address = packet_pair_address(packet_address, pair);
  if (!address) {
    return std::unexpected(Refusal(RefusalRule::PacketPairPast32Bits, packet_address, pair));
  }
  constexpr std::uint32_t pair_words_minus_one = 1;
  return reasoned::encode_send(pair_words_minus_one, EXCHANGE_SEND_DIRECTION,
                               *address / WORD_BYTES);
}

// Refuses a `packet_address` off the 8-byte grid of packet pairs.
[[nodiscard]] std::expected<void, Refusal> validate_packet_address(std::uint32_t packet_address);

// A refusal of `step`, taken while instruction `instruction` was built (0: none yet).
template <class T>
[[nodiscard]] std::expected<T, ProgramRefusal> at_step(std::expected<T, Refusal> result,
                                                       std::string_view step,
                                                       std::uint64_t instruction = 0) {
  if (!result) {
    return std::unexpected(
        ProgramRefusal{.refusal = result.error(), .step = step, .instruction = instruction});
  }
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace korvo_exchange::detail
