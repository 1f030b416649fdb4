#include "korvo_exchange/programs/host_to_tile_programs.hpp"

#include <cstddef>
#include <utility>

#include "host_request.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/encoding/instructions.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "program_words.hpp"

namespace korvo_exchange {

namespace {

// Where the sends stand: the coordinator's control pair is its word 4, the receiver's request
// header its word 7.
constexpr std::uint32_t COORDINATOR_SEND_WORD = 4;
constexpr std::uint32_t RECEIVER_SEND_WORD = 7;

// The one chunk whose request header carries the whole transfer. Planning comes first, so its
// refusal wins over a misaligned packet area.
std::expected<HostTransferChunk, ProgramRefusal> single_request_chunk(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address) {
  // The plan is walked, not kept: only its first chunk and its length matter.
  HostTransferChunk first{};
  std::uint64_t count = 0;
  const auto planned = reasoned::for_each_host_to_tile_chunk(
      physical_tile, tile_address, host_offset, bytes,
      [&first, &count](const HostTransferChunk& chunk) {
        first = count == 0 ? chunk : first;
        ++count;
      });
  if (!planned) {
    return std::unexpected(ProgramRefusal{.refusal = planned.error().refusal, .step = PLAN_STEP});
  }
  if (count != 1) {
    return std::unexpected(
        ProgramRefusal{.refusal = Refusal(RefusalRule::NotOneChunk, host_offset, bytes, count),
                       .step = SINGLE_CHUNK_STEP});
  }
  if (auto valid = detail::at_step(detail::validate_packet_address(packet_address),
                                   PACKET_AREA_STEP);
      !valid) {
    return std::unexpected(valid.error());
  }
  return first;
}

}  // namespace

namespace reasoned {

std::expected<TileToHostProgram, ProgramRefusal> assemble_host_to_tile_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address) {
  const auto chunk =
      single_request_chunk(physical_tile, tile_address, host_offset, bytes, packet_address);
  if (!chunk) {
    return std::unexpected(chunk.error());
  }
  auto instructions =
      detail::host_request_instructions(packet_address, chunk->bytes / detail::WORD_BYTES);
  if (!instructions) {
    return std::unexpected(instructions.error());
  }
  instructions->push_back(EXCHANGE_PROGRAM_END);
  return TileToHostProgram{
      .instructions = std::move(*instructions),
      .packet_words = detail::host_request_packet_words(chunk->header),
  };
}

std::expected<TileToHostProgram, ProgramRefusal> assemble_host_to_tile_coordinator_program(
    std::uint32_t packet_address) {
  if (auto valid = detail::at_step(detail::validate_packet_address(packet_address),
                                   PACKET_AREA_STEP);
      !valid) {
    return std::unexpected(valid.error());
  }
  const auto control_send = detail::at_step(detail::send_packet_pair(packet_address, 0),
                                            CONTROL_SEND_STEP, COORDINATOR_SEND_WORD);
  if (!control_send) {
    return std::unexpected(control_send.error());
  }
  std::vector<std::uint32_t> instructions;
  detail::append_special_load(instructions, HOST_MUX_SPECIAL_REGISTER, HOST_MUX_BASE);
  instructions.push_back(COORDINATOR_START_WORD);
  instructions.push_back(*control_send);
  instructions.push_back(EXCHANGE_PROGRAM_END);
  return TileToHostProgram{.instructions = std::move(instructions), .packet_words = {1, 0}};
}

std::expected<TileToHostProgram, ProgramRefusal> assemble_host_to_tile_receiver_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address) {
  const auto chunk =
      single_request_chunk(physical_tile, tile_address, host_offset, bytes, packet_address);
  if (!chunk) {
    return std::unexpected(chunk.error());
  }
  const auto mux = detail::at_step(host_tile_mux(physical_tile), HOST_MUX_STEP);
  if (!mux) {
    return std::unexpected(mux.error());
  }
  const auto request_send = detail::at_step(detail::send_packet_pair(packet_address, 0),
                                            REQUEST_SEND_STEP, RECEIVER_SEND_WORD);
  if (!request_send) {
    return std::unexpected(request_send.error());
  }
  std::vector<std::uint32_t> instructions{sans(EXCHANGE_SANS_SELECTOR), SOURCE_START_WORD};
  detail::append_special_load(instructions, HOST_MUX_SPECIAL_REGISTER, *mux);
  detail::append_special_load(instructions, REQUEST_WORDS_SPECIAL_REGISTER,
                              chunk->bytes / detail::WORD_BYTES);
  instructions.push_back(*request_send);
  instructions.push_back(SENDS_DONE_WORD);
  detail::append_special_load(instructions, HOST_MUX_SPECIAL_REGISTER, HOST_MUX_CLOSE);
  instructions.push_back(EXCHANGE_PROGRAM_END);
  return TileToHostProgram{
      .instructions = std::move(instructions),
      .packet_words = {chunk->header.word0, chunk->header.word1},
  };
}

}  // namespace reasoned

std::expected<TileToHostProgram, ExchangeError> assemble_host_to_tile_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address) {
  return without_reason(reasoned::assemble_host_to_tile_program(physical_tile, tile_address, host_offset, bytes,
                                                 packet_address));
}

std::expected<TileToHostProgram, ExchangeError> assemble_host_to_tile_coordinator_program(
    std::uint32_t packet_address) {
  return without_reason(reasoned::assemble_host_to_tile_coordinator_program(packet_address));
}

std::expected<TileToHostProgram, ExchangeError> assemble_host_to_tile_receiver_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address) {
  return without_reason(reasoned::assemble_host_to_tile_receiver_program(physical_tile, tile_address,
                                                          host_offset, bytes, packet_address));
}

}  // namespace korvo_exchange
