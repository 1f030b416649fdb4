/*
 * Builds the program that asks the host for one command word and, after a wait, sends that word on
 * from `destination_address`. The checks and encodings run first, and the first refusal is
 * returned with its step, so a partial program never reaches the caller. The reasoned form does
 * the work, and the plain one reduces its refusal to an `ExchangeError`.
 */
#include "korvo_exchange/programs/command_read_program.hpp"

#include <utility>

#include "host_request.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/encoding/instructions.hpp"
#include "program_words.hpp"

namespace korvo_exchange {

namespace {
// Cycles to wait for the command word to arrive before sending it on.
constexpr std::uint32_t COMMAND_ARRIVAL_CYCLES = 72;
// The send of the command word is word 13 of the program.
constexpr std::uint32_t COMMAND_SEND_WORD = 13;
}  // namespace

namespace reasoned {

std::expected<TileToHostProgram, ProgramRefusal> assemble_host_command_read_program(
    std::uint32_t packet_address, std::uint32_t destination_address, std::uint32_t host_offset) {
  if (auto valid = detail::at_step(detail::validate_packet_address(packet_address),
                                   PACKET_AREA_STEP);
      !valid) {
    return std::unexpected(valid.error());
  }
  const auto request = detail::at_step(
      host_to_tile_packet(COMMAND_WORD_TILE, destination_address, host_offset, COMMAND_WORD_BYTES),
      REQUEST_HEADER_STEP);
  if (!request) {
    return std::unexpected(request.error());
  }
  auto instructions = detail::host_request_instructions(packet_address, 1);
  if (!instructions) {
    return std::unexpected(instructions.error());
  }
  // The send takes its count minus one, so 0 means one word, and a word address rather than a byte
  // address: 0x50000 becomes 0x14000.
  const auto command_send = detail::at_step(
      encode_send(0, EXCHANGE_SEND_DIRECTION, destination_address / detail::WORD_BYTES),
      COMMAND_SEND_STEP, COMMAND_SEND_WORD);
  if (!command_send) {
    return std::unexpected(command_send.error());
  }
  // The request fills words 1 to 10, so these four are words 11 to 14. The send must stay third,
  // or `COMMAND_SEND_WORD` would name the wrong instruction in a refusal.
  instructions->push_back(COMMAND_WAIT_WORD);
  instructions->push_back(delay(COMMAND_ARRIVAL_CYCLES));
  instructions->push_back(*command_send);
  instructions->push_back(EXCHANGE_PROGRAM_END);
  return TileToHostProgram{
      .instructions = std::move(*instructions),
      .packet_words = detail::host_request_packet_words(*request),
  };
}

}  // namespace reasoned

std::expected<TileToHostProgram, ExchangeError> assemble_host_command_read_program(
    std::uint32_t packet_address, std::uint32_t destination_address, std::uint32_t host_offset) {
  return without_reason(reasoned::assemble_host_command_read_program(packet_address, destination_address,
                                                      host_offset));
}

}  // namespace korvo_exchange
