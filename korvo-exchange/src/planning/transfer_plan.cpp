#include "korvo_exchange/planning/transfer_plan.hpp"

namespace korvo_exchange {

namespace {

// The plan of a transfer that passed its direction's entry check when `valid`, with the encoder
// that needs no check per chunk when `encodable` and the checked one otherwise.
template <class Encodable, class Checked>
std::expected<void, ExchangeError> append_direction_plan(
    std::vector<HostTransferChunk>& chunks, bool valid, bool encodable, std::uint16_t physical_tile,
    std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes,
    std::uint32_t long_max_bytes) {
  if (!valid) {
    return std::unexpected(ExchangeError::host_packet());
  }
  if (encodable) {
    return append_host_transfer_plan(chunks, tile_address, host_offset, bytes, long_max_bytes,
                                     Encodable{{.physical_tile = physical_tile}});
  }
  return append_host_transfer_plan(chunks, tile_address, host_offset, bytes, long_max_bytes,
                                   Checked{.physical_tile = physical_tile});
}

}  // namespace

std::expected<void, ExchangeError> plan_host_to_tile(std::vector<HostTransferChunk>& chunks,
                                                     std::uint16_t physical_tile,
                                                     std::uint32_t tile_address,
                                                     std::uint32_t host_offset,
                                                     std::uint32_t bytes) {
  const bool valid = host_to_tile_transfer_is_valid(tile_address, host_offset, bytes);
  return append_direction_plan<EncodableHostToTileChunks, HostToTileChunkEncoder>(
      chunks, valid, valid && host_to_tile_chunks_encode(physical_tile, tile_address, host_offset, bytes),
      physical_tile, tile_address, host_offset, bytes, HOST_TO_TILE_LONG_MAX_BYTES);
}

std::expected<void, ExchangeError> plan_tile_to_host(std::vector<HostTransferChunk>& chunks,
                                                     std::uint16_t physical_tile,
                                                     std::uint32_t tile_address,
                                                     std::uint32_t host_offset,
                                                     std::uint32_t bytes) {
  const bool valid = tile_to_host_transfer_is_valid(tile_address, host_offset, bytes);
  return append_direction_plan<EncodableTileToHostChunks, TileToHostChunkEncoder>(
      chunks, valid, valid && tile_to_host_chunks_encode(physical_tile, host_offset, bytes),
      physical_tile, tile_address, host_offset, bytes, TILE_TO_HOST_LONG_MAX_BYTES);
}

namespace {

// A value form on its append form.
template <class Record, class Append>
std::expected<std::vector<Record>, ExchangeError> in_new_vector(const Append& append) {
  std::vector<Record> records;
  if (auto appended = append(records); !appended) {
    return std::unexpected(appended.error());
  }
  return records;
}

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

std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_host_to_tile(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  return in_new_vector<HostTransferChunk>([&](std::vector<HostTransferChunk>& chunks) {
    return plan_host_to_tile(chunks, physical_tile, tile_address, host_offset, bytes);
  });
}

std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_tile_to_host(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  return in_new_vector<HostTransferChunk>([&](std::vector<HostTransferChunk>& chunks) {
    return plan_tile_to_host(chunks, physical_tile, tile_address, host_offset, bytes);
  });
}

// A plan whose chunks all encode succeeds; only the others are planned chunk by chunk.
std::expected<void, ExchangeError> check_tile_to_host_plan(std::uint16_t physical_tile,
                                                           std::uint32_t tile_address,
                                                           std::uint32_t host_offset,
                                                           std::uint32_t bytes) {
  if (tile_to_host_transfer_is_valid(tile_address, host_offset, bytes) &&
      tile_to_host_chunks_encode(physical_tile, host_offset, bytes)) {
    return {};
  }
  return for_each_tile_to_host_chunk(physical_tile, tile_address, host_offset, bytes,
                                     [](const HostTransferChunk&) {});
}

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

// Writes the headers straight into the word list, so that the list is the only allocation.
std::expected<void, ExchangeError> tile_to_host_packet_words(
    std::vector<std::uint32_t>& words, std::uint16_t physical_tile, std::uint32_t tile_address,
    std::uint32_t host_offset, std::uint32_t bytes, std::uint32_t dummy_tile_address,
    bool include_xreq) {
  // A transfer whose host end does not fit fails; it is refused before its list is sized.
  if (!checked_add(host_offset, bytes)) {
    return std::unexpected(ExchangeError::host_packet());
  }
  const auto close = zero_byte_read_packet(physical_tile, dummy_tile_address);
  if (!close) {
    return std::unexpected(close.error());
  }
  const std::size_t kept = words.size();
  const std::size_t count =
      2 * (host_transfer_chunk_count(host_offset, bytes, TILE_TO_HOST_LONG_MAX_BYTES) + 2);
  // Sized at the first accepted chunk, so that a transfer refused at its first chunk costs no
  // memory however long it is.
  const auto planned =
      for_each_tile_to_host_chunk(physical_tile, tile_address, host_offset, bytes,
                                  [&words, kept, count](const HostTransferChunk& chunk) {
                                    if (words.size() == kept) {
                                      words.reserve(kept + count);
                                    }
                                    words.push_back(chunk.header.word0);
                                    words.push_back(chunk.header.word1);
                                  });
  if (!planned) {
    words.resize(kept);
    return planned;
  }
  append_packet_words_close(words, *close, include_xreq);
  return {};
}

std::expected<std::vector<std::uint32_t>, ExchangeError> tile_to_host_packet_words(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t dummy_tile_address, bool include_xreq) {
  return in_new_vector<std::uint32_t>([&](std::vector<std::uint32_t>& words) {
    return tile_to_host_packet_words(words, physical_tile, tile_address, host_offset, bytes,
                                     dummy_tile_address, include_xreq);
  });
}

}  // namespace korvo_exchange
