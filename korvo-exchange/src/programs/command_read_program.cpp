#include "korvo_exchange/programs/command_read_program.hpp"

#include <utility>

#include "host_request.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/encoding/instructions.hpp"
#include "program_words.hpp"

namespace korvo_exchange {

namespace {
// The command word always lands on tile 0.
constexpr std::uint16_t COMMAND_TILE = 0;
// Cycles to wait for the command word to arrive before sending it on.
constexpr std::uint32_t COMMAND_ARRIVAL_CYCLES = 72;
}  // namespace

std::expected<TileToHostProgram, ExchangeError> assemble_host_command_read_program(
    std::uint32_t packet_address, std::uint32_t destination_address, std::uint32_t host_offset) {
  if (auto valid = detail::validate_packet_address(packet_address); !valid) {
    return std::unexpected(valid.error());
  }
  const auto request =
      host_to_tile_packet(COMMAND_TILE, destination_address, host_offset, detail::WORD_BYTES);
  if (!request) {
    return std::unexpected(request.error());
  }
  auto instructions = detail::host_request_instructions(packet_address, 1);
  if (!instructions) {
    return std::unexpected(instructions.error());
  }
  const auto command_send =
      encode_send(0, EXCHANGE_SEND_DIRECTION, destination_address / detail::WORD_BYTES);
  if (!command_send) {
    return std::unexpected(command_send.error());
  }
  instructions->push_back(COMMAND_WAIT_WORD);
  instructions->push_back(delay(COMMAND_ARRIVAL_CYCLES));
  instructions->push_back(*command_send);
  instructions->push_back(EXCHANGE_PROGRAM_END);
  return TileToHostProgram{
      .instructions = std::move(*instructions),
      .packet_words = detail::host_request_packet_words(*request),
  };
}

}  // namespace korvo_exchange
