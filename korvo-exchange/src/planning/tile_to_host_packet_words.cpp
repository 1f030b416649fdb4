#include "korvo_exchange/planning/transfer_plan.hpp"

#include "in_new_vector.hpp"

namespace korvo_exchange {

namespace {

// Appends the header words of the chunks handed to it, the list sized for `count` words at the
// first chunk; a run of equal Long chunks is written as a start and a step, in one loop over
// words already in the list.
struct AppendHeaderWords {
  std::vector<std::uint32_t>& words;
  std::size_t kept = 0;
  std::size_t count = 0;

  [[gnu::always_inline]] std::uint32_t* take(std::size_t chunks) {
    if (words.size() == kept) {
      words.reserve(kept + count);
    }
    const std::size_t at = words.size();
    words.resize(at + 2 * chunks);
    return words.data() + at;
  }
  void operator()(const HostTransferChunk& chunk) {
    std::uint32_t* out = take(1);
    out[0] = chunk.header.word0;
    out[1] = chunk.header.word1;
  }
  void run(const HostTransferChunk& first, std::uint32_t chunks, HostPacketHeader step) {
    std::uint32_t* out = take(chunks);
    std::uint32_t word0 = first.header.word0;
    std::uint32_t word1 = first.header.word1;
    for (std::uint32_t i = 0; i < chunks; ++i) {
      out[2 * i] = word0;
      out[2 * i + 1] = word1;
      word0 += step.word0;
      word1 += step.word1;
    }
  }
};

// What follows the chunk headers in a word list.
void append_packet_words_close(std::vector<std::uint32_t>& words, HostPacketHeader close,
                               bool include_xreq) {
  words.push_back(close.word0);
  words.push_back(close.word1);
  if (include_xreq) {
    words.push_back(2);
    words.push_back(0);
  }
}

}  // namespace

namespace reasoned {

// Writes the headers straight into the word list, so that the list is the only allocation.
std::expected<void, PlanRefusal> tile_to_host_packet_words(
    std::vector<std::uint32_t>& words, std::uint16_t physical_tile, std::uint32_t tile_address,
    std::uint32_t host_offset, std::uint32_t bytes, std::uint32_t dummy_tile_address,
    bool include_xreq) {
  // A transfer whose host end does not fit fails; it is refused before its list is sized.
  if (!checked_add(host_offset, bytes)) {
    return std::unexpected(
        PlanRefusal{.refusal = Refusal(RefusalRule::HostEndPast32Bits, host_offset, bytes)});
  }
  const auto close = reasoned::zero_byte_read_packet(physical_tile, dummy_tile_address);
  if (!close) {
    return std::unexpected(PlanRefusal{.refusal = close.error()});
  }
  const std::size_t kept = words.size();
  const std::size_t count =
      2 * (host_transfer_chunk_count(host_offset, bytes, TILE_TO_HOST_LONG_MAX_BYTES) + 2);
  // Sized at the first accepted chunk, so that a transfer refused at its first chunk costs no
  // memory however long it is.
  const auto planned = reasoned::for_each_tile_to_host_chunk(
      physical_tile, tile_address, host_offset, bytes,
      AppendHeaderWords{.words = words, .kept = kept, .count = count});
  if (!planned) {
    words.resize(kept);
    return planned;
  }
  append_packet_words_close(words, *close, include_xreq);
  return {};
}

}  // namespace reasoned

void append_tile_to_host_packet_words(std::vector<std::uint32_t>& words,
                                      std::span<const HostTransferChunk> chunks,
                                      HostPacketHeader close, bool include_xreq) {
  words.reserve(words.size() + 2 * (chunks.size() + 2));
  for (const HostTransferChunk& chunk : chunks) {
    words.push_back(chunk.header.word0);
    words.push_back(chunk.header.word1);
  }
  append_packet_words_close(words, close, include_xreq);
}

std::expected<void, ExchangeError> tile_to_host_packet_words(
    std::vector<std::uint32_t>& words, std::uint16_t physical_tile, std::uint32_t tile_address,
    std::uint32_t host_offset, std::uint32_t bytes, std::uint32_t dummy_tile_address,
    bool include_xreq) {
  return without_reason(reasoned::tile_to_host_packet_words(
      words, physical_tile, tile_address, host_offset, bytes, dummy_tile_address, include_xreq));
}

std::expected<std::vector<std::uint32_t>, ExchangeError> tile_to_host_packet_words(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t dummy_tile_address, bool include_xreq) {
  return detail::in_new_vector<std::uint32_t>([&](std::vector<std::uint32_t>& words) {
    return tile_to_host_packet_words(words, physical_tile, tile_address, host_offset, bytes,
                                     dummy_tile_address, include_xreq);
  });
}

}  // namespace korvo_exchange
