#include "korvo_exchange/programs/tile_to_host_programs.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/encoding/instructions.hpp"
#include "program_words.hpp"

namespace korvo_exchange {

namespace {

// The most data words one send carries.
constexpr std::uint32_t DATA_SEND_MAX_WORDS = 64;
// The source program loads special register 0xA6 with one word, whatever the transfer.
constexpr std::uint32_t SOURCE_REQUEST_WORDS = 1;
// The xreq send is word 4 of the coordinator instructions, which are 6 words.
constexpr std::uint64_t XREQ_SEND_WORD = 4;
constexpr std::uint64_t COORDINATOR_WORDS = 6;
// The source instructions but the chunks' sends: 6 before them, 7 after.
constexpr std::size_t SOURCE_FIXED_WORDS = 13;

// The send of `count` data words (1 to 64), `first_word` words past the chunk's tile address.
std::expected<std::uint32_t, Refusal> send_data(std::uint32_t tile_address,
                                                std::uint32_t first_word, std::uint32_t count) {
  const auto base_word = checked_add(tile_address / detail::WORD_BYTES, first_word);
  if (!base_word) {
    return std::unexpected(Refusal(RefusalRule::DataWordPast32Bits, tile_address, first_word));
  }
  return reasoned::encode_send(count - 1, EXCHANGE_SEND_DIRECTION, *base_word);
}

// Appends the header and data sends of every chunk when all of them lie in the sends' reach,
// where none can be refused: counted first, then written in place. Appends nothing and says
// so when one does not; the checked loop then finds its refusal. `packet_address` is on the
// grid of packet pairs.
bool append_sends_in_reach(std::vector<std::uint32_t>& words,
                           std::span<const HostTransferChunk> chunks,
                           std::uint32_t packet_address) {
  // The closing header's pair, after the chunks', is the last and highest one sent.
  const std::uint64_t last_pair_word =
      (std::uint64_t{packet_address} + std::uint64_t{PACKET_PAIR_BYTES} * chunks.size()) /
      detail::WORD_BYTES;
  if (last_pair_word > MAX_SEND_BASE_WORD) {
    return false;
  }
  std::size_t sends = 0;
  for (const HostTransferChunk& chunk : chunks) {
    const std::uint32_t chunk_words = chunk.bytes / detail::WORD_BYTES;
    // A send names its first word; the chunk's last send starts at the last whole piece.
    if (chunk_words != 0 &&
        std::uint64_t{chunk.tile_address / detail::WORD_BYTES} +
                (chunk_words - 1) / DATA_SEND_MAX_WORDS * DATA_SEND_MAX_WORDS >
            MAX_SEND_BASE_WORD) {
      return false;
    }
    sends += 1 + (chunk_words + DATA_SEND_MAX_WORDS - 1) / DATA_SEND_MAX_WORDS;
  }
  const std::size_t first = words.size();
  words.resize(first + sends);
  std::uint32_t* out = words.data() + first;
  constexpr std::uint32_t pair_words = PACKET_PAIR_BYTES / detail::WORD_BYTES;
  std::uint32_t pair_word = packet_address / detail::WORD_BYTES;
  for (const HostTransferChunk& chunk : chunks) {
    // In reach, as checked above: these encodings cannot fail.
    *out++ = *reasoned::encode_send(pair_words - 1, EXCHANGE_SEND_DIRECTION, pair_word);
    pair_word += pair_words;
    const std::uint32_t chunk_words = chunk.bytes / detail::WORD_BYTES;
    const std::uint32_t base_word = chunk.tile_address / detail::WORD_BYTES;
    for (std::uint32_t sent = 0; sent < chunk_words; sent += DATA_SEND_MAX_WORDS) {
      const std::uint32_t count = std::min(chunk_words - sent, DATA_SEND_MAX_WORDS);
      *out++ = *reasoned::encode_send(count - 1, EXCHANGE_SEND_DIRECTION, base_word + sent);
    }
  }
  return true;
}

// The xreq pair follows the `header_count` chunk headers and the closing header. An address past
// the 32-bit range is never formed: it fails as the xreq send would, alignment first.
std::expected<std::uint32_t, ProgramRefusal> xreq_pair_address(std::uint32_t packet_address,
                                                               std::uint64_t header_count) {
  const auto address =
      checked_add(header_count, std::uint64_t{1}).and_then([packet_address](std::uint64_t pair) {
        return detail::packet_pair_address(packet_address, pair);
      });
  if (address) {
    return *address;
  }
  if (auto valid = detail::validate_packet_address(packet_address); !valid) {
    return std::unexpected(ProgramRefusal{.refusal = valid.error(), .step = PACKET_AREA_STEP});
  }
  return std::unexpected(ProgramRefusal{
      .refusal = Refusal(RefusalRule::XreqPairPast32Bits, packet_address, header_count),
      .step = XREQ_SEND_STEP,
      .instruction = XREQ_SEND_WORD});
}

}  // namespace

namespace reasoned {

std::expected<std::vector<std::uint32_t>, ProgramRefusal> tile_to_host_coordinator_instructions(
    std::uint32_t xreq_address) {
  if (auto valid = detail::at_step(detail::validate_packet_address(xreq_address),
                                   PACKET_AREA_STEP);
      !valid) {
    return std::unexpected(valid.error());
  }
  const auto xreq_send =
      detail::at_step(detail::send_packet_pair(xreq_address, 0), XREQ_SEND_STEP, XREQ_SEND_WORD);
  if (!xreq_send) {
    return std::unexpected(xreq_send.error());
  }
  std::vector<std::uint32_t> words;
  detail::append_special_load(words, HOST_MUX_SPECIAL_REGISTER, HOST_MUX_BASE);
  words.push_back(COORDINATOR_START_WORD);
  words.push_back(*xreq_send);
  words.push_back(XREQ_DONE_WORD);
  words.push_back(EXCHANGE_PROGRAM_END);
  return words;
}

std::expected<std::vector<std::uint32_t>, ProgramRefusal> tile_to_host_source_instructions(
    std::span<const HostTransferChunk> chunks, std::uint32_t packet_address,
    std::uint64_t words_before) {
  if (chunks.empty()) {
    return std::unexpected(ProgramRefusal{.refusal = Refusal(RefusalRule::NoChunkToSend),
                                          .step = CHUNK_LIST_STEP});
  }
  if (auto valid = detail::at_step(detail::validate_packet_address(packet_address),
                                   PACKET_AREA_STEP);
      !valid) {
    return std::unexpected(valid.error());
  }
  std::vector<std::uint32_t> words;
  // Room for the words around the chunks and a header and a data send per chunk, as most
  // chunks take.
  words.reserve(SOURCE_FIXED_WORDS + 2 * chunks.size());
  words.push_back(sans(EXCHANGE_SANS_SELECTOR));
  words.push_back(SOURCE_START_WORD);
  detail::append_special_load(words, HOST_MUX_SPECIAL_REGISTER, HOST_MUX_BASE);
  detail::append_special_load(words, REQUEST_WORDS_SPECIAL_REGISTER, SOURCE_REQUEST_WORDS);
  // The number of the word appended next, in the program.
  const auto next_word = [&words, words_before] { return words_before + words.size() + 1; };
  const bool in_reach = append_sends_in_reach(words, chunks, packet_address);
  for (std::size_t i = 0; !in_reach && i < chunks.size(); ++i) {
    const HostTransferChunk& chunk = chunks[i];
    // Checked in the send's own form, so that the step is named on the failure path only.
    const auto header_send = detail::send_packet_pair(packet_address, i);
    if (!header_send) {
      return std::unexpected(ProgramRefusal{
          .refusal = header_send.error(), .step = CHUNK_HEADER_SEND_STEP, .instruction = next_word()});
    }
    words.push_back(*header_send);
    const std::uint32_t chunk_words = chunk.bytes / detail::WORD_BYTES;
    for (std::uint32_t sent = 0; sent < chunk_words;) {
      const std::uint32_t count = std::min(chunk_words - sent, DATA_SEND_MAX_WORDS);
      const auto data_send = send_data(chunk.tile_address, sent, count);
      if (!data_send) {
        return std::unexpected(ProgramRefusal{
            .refusal = data_send.error(), .step = CHUNK_DATA_SEND_STEP, .instruction = next_word()});
      }
      words.push_back(*data_send);
      sent += count;
    }
  }
  // The closing send follows the delay word.
  const auto close_send = detail::at_step(detail::send_packet_pair(packet_address, chunks.size()),
                                          CLOSING_SEND_STEP, next_word() + 1);
  if (!close_send) {
    return std::unexpected(close_send.error());
  }
  words.push_back(delay(1));
  words.push_back(*close_send);
  words.push_back(SENDS_DONE_WORD);
  words.push_back(XREQ_DONE_WORD);
  detail::append_special_load(words, HOST_MUX_SPECIAL_REGISTER, HOST_MUX_CLOSE);
  words.push_back(EXCHANGE_PROGRAM_END);
  return words;
}

}  // namespace reasoned

namespace {

// What the complete and the source program share: the source instructions of the planned
// chunks, then the packet words (headers, closing header, and the xreq pair when the
// coordinator part travels with them). The instructions come first, so their errors win; the
// packet words are those of the same plan, so only the closing header can still fail.
std::expected<TileToHostProgram, ProgramRefusal> source_part(
    std::span<const HostTransferChunk> chunks, std::uint16_t physical_tile,
    std::uint32_t packet_address, std::uint32_t dummy_tile_address, bool include_xreq,
    std::uint64_t words_before) {
  auto instructions = reasoned::tile_to_host_source_instructions(chunks, packet_address, words_before);
  if (!instructions) {
    return std::unexpected(instructions.error());
  }
  const auto close = detail::at_step(
      reasoned::zero_byte_read_packet(physical_tile, dummy_tile_address), CLOSING_HEADER_STEP);
  if (!close) {
    return std::unexpected(close.error());
  }
  std::vector<std::uint32_t> packet_words;
  append_tile_to_host_packet_words(packet_words, chunks, *close, include_xreq);
  return TileToHostProgram{
      .instructions = std::move(*instructions),
      .packet_words = std::move(packet_words),
  };
}

std::expected<std::vector<HostTransferChunk>, ProgramRefusal> planned_chunks(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  auto chunks = reasoned::plan_tile_to_host(physical_tile, tile_address, host_offset, bytes);
  if (!chunks) {
    return std::unexpected(ProgramRefusal{.refusal = chunks.error().refusal, .step = PLAN_STEP});
  }
  return std::move(*chunks);
}

}  // namespace

namespace reasoned {

std::expected<TileToHostProgram, ProgramRefusal> assemble_tile_to_host_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, std::uint32_t dummy_tile_address) {
  const auto chunks = planned_chunks(physical_tile, tile_address, host_offset, bytes);
  if (!chunks) {
    return std::unexpected(chunks.error());
  }
  const auto xreq = xreq_pair_address(packet_address, chunks->size());
  if (!xreq) {
    return std::unexpected(xreq.error());
  }
  auto instructions = tile_to_host_coordinator_instructions(*xreq);
  if (!instructions) {
    return std::unexpected(instructions.error());
  }
  const auto source = source_part(*chunks, physical_tile, packet_address, dummy_tile_address,
                                  true, COORDINATOR_WORDS);
  if (!source) {
    return std::unexpected(source.error());
  }
  instructions->insert(instructions->end(), source->instructions.begin(),
                       source->instructions.end());
  return TileToHostProgram{
      .instructions = std::move(*instructions),
      .packet_words = std::move(source->packet_words),
  };
}

std::expected<TileToHostProgram, ProgramRefusal> assemble_tile_to_host_coordinator_program(
    std::uint32_t packet_address, std::uint64_t header_count) {
  const auto xreq = xreq_pair_address(packet_address, header_count);
  if (!xreq) {
    return std::unexpected(xreq.error());
  }
  auto instructions = tile_to_host_coordinator_instructions(*xreq);
  if (!instructions) {
    return std::unexpected(instructions.error());
  }
  // Only the xreq pair is sent; the header slots before it stay zero.
  std::vector<std::uint32_t> packet_words((*xreq - packet_address) / detail::WORD_BYTES, 0);
  packet_words.insert(packet_words.end(), {2, 0});
  return TileToHostProgram{
      .instructions = std::move(*instructions),
      .packet_words = std::move(packet_words),
  };
}

std::expected<TileToHostProgram, ProgramRefusal> assemble_tile_to_host_source_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, std::uint32_t dummy_tile_address) {
  const auto chunks = planned_chunks(physical_tile, tile_address, host_offset, bytes);
  if (!chunks) {
    return std::unexpected(chunks.error());
  }
  return source_part(*chunks, physical_tile, packet_address, dummy_tile_address, false, 0);
}

}  // namespace reasoned

std::expected<std::vector<std::uint32_t>, ExchangeError> tile_to_host_coordinator_instructions(
    std::uint32_t xreq_address) {
  return without_reason(reasoned::tile_to_host_coordinator_instructions(xreq_address));
}

std::expected<std::vector<std::uint32_t>, ExchangeError> tile_to_host_source_instructions(
    std::span<const HostTransferChunk> chunks, std::uint32_t packet_address) {
  return without_reason(reasoned::tile_to_host_source_instructions(chunks, packet_address, 0));
}

std::expected<TileToHostProgram, ExchangeError> assemble_tile_to_host_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, std::uint32_t dummy_tile_address) {
  return without_reason(reasoned::assemble_tile_to_host_program(physical_tile, tile_address, host_offset, bytes,
                                                 packet_address, dummy_tile_address));
}

std::expected<TileToHostProgram, ExchangeError> assemble_tile_to_host_coordinator_program(
    std::uint32_t packet_address, std::uint64_t header_count) {
  return without_reason(reasoned::assemble_tile_to_host_coordinator_program(packet_address, header_count));
}

std::expected<TileToHostProgram, ExchangeError> assemble_tile_to_host_source_program(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t packet_address, std::uint32_t dummy_tile_address) {
  return without_reason(reasoned::assemble_tile_to_host_source_program(physical_tile, tile_address, host_offset,
                                                        bytes, packet_address, dummy_tile_address));
}

}  // namespace korvo_exchange
