/*
 * Builds the programs that request a host-to-tile transfer with a single request header. The
 * complete program sends the control pair and the request together, through the shared host
 * request. The other two split that work: the coordinator program sends only the control pair 1,
 * 0, and the receiver program sends the request header under its own tile's mux. Both programs
 * that carry a request go through single_request_chunk, so they refuse the same transfers.
 */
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

// The one chunk whose request header carries the whole transfer. Planning comes first, so its
// error wins over a misaligned packet area.
std::expected<HostTransferChunk, ExchangeError> single_request_chunk(std::uint16_t physical_tile,
                                                                     std::uint32_t tile_address,
                                                                     std::uint32_t host_offset,
                                                                     std::uint32_t bytes,
                                                                     std::uint32_t packet_address) {
  // The plan is walked, not kept: only its first chunk and its length matter.
  HostTransferChunk first{};
  std::size_t count = 0;
  const auto planned = for_each_host_to_tile_chunk(
      physical_tile, tile_address, host_offset, bytes,
      [&first, &count](const HostTransferChunk& chunk) {
        // Keeps the first chunk and ignores later ones, which only raise the count.
        first = count == 0 ? chunk : first;
        ++count;
      });
  if (!planned) {
    return std::unexpected(planned.error());
  }
  // One request header covers one chunk, so a transfer that plans into two or more is refused even
  // though each of its chunks encodes.
  if (count != 1) {
    return std::unexpected(ExchangeError::host_packet());
  }
  if (auto valid = detail::validate_packet_address(packet_address); !valid) {
    return std::unexpected(valid.error());
  }
  return first;
}

}  // namespace

std::expected<TileToHostProgram, ExchangeError> assemble_host_to_tile_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address) {
  const auto chunk =
      single_request_chunk(physical_tile, tile_address, host_offset, bytes, packet_address);
  if (!chunk) {
    return std::unexpected(chunk.error());
  }
  // The request counts words, not bytes: a chunk of 256 bytes asks for 64 words.
  auto instructions =
      detail::host_request_instructions(packet_address, chunk->bytes / detail::WORD_BYTES);
  if (!instructions) {
    return std::unexpected(instructions.error());
  }
  // The shared request leaves the program open, so the end word has to be added here.
  instructions->push_back(EXCHANGE_PROGRAM_END);
  return TileToHostProgram{
      .instructions = std::move(*instructions),
      .packet_words = detail::host_request_packet_words(chunk->header),
  };
}

std::expected<TileToHostProgram, ExchangeError> assemble_host_to_tile_coordinator_program(
    std::uint32_t packet_address) {
  if (auto valid = detail::validate_packet_address(packet_address); !valid) {
    return std::unexpected(valid.error());
  }
  // Pair 0 is the control pair, the only content of this packet area.
  const auto control_send = detail::send_packet_pair(packet_address, 0);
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

std::expected<TileToHostProgram, ExchangeError> assemble_host_to_tile_receiver_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address) {
  const auto chunk =
      single_request_chunk(physical_tile, tile_address, host_offset, bytes, packet_address);
  if (!chunk) {
    return std::unexpected(chunk.error());
  }
  // The receiver loads the mux value of its own tile, where the complete program loads
  // HOST_MUX_BASE. An error of the plan or the packet area wins over one from here.
  const auto mux = host_tile_mux(physical_tile);
  if (!mux) {
    return std::unexpected(mux.error());
  }
  // The packet area holds nothing but the request header, so it is pair 0 here and not pair 2 as
  // in the complete program.
  const auto request_send = detail::send_packet_pair(packet_address, 0);
  if (!request_send) {
    return std::unexpected(request_send.error());
  }
  std::vector<std::uint32_t> instructions{sans(EXCHANGE_SANS_SELECTOR), SOURCE_START_WORD};
  detail::append_special_load(instructions, HOST_MUX_SPECIAL_REGISTER, *mux);
  // The word count is loaded before the request is sent, and the closing mux value only after
  // SENDS_DONE_WORD, the same order as in the shared request.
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

}  // namespace korvo_exchange
