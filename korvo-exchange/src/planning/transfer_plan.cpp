#include "korvo_exchange/planning/transfer_plan.hpp"

namespace korvo_exchange {

std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_host_to_tile(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  if (!host_to_tile_transfer_is_valid(tile_address, host_offset, bytes)) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return plan_host_transfer(tile_address, host_offset, bytes, HOST_TO_TILE_LONG_MAX_BYTES,
                            HostToTileChunkEncoder{.physical_tile = physical_tile});
}

std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_tile_to_host(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  if (!tile_to_host_transfer_is_valid(tile_address, host_offset, bytes)) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return plan_host_transfer(tile_address, host_offset, bytes, TILE_TO_HOST_LONG_MAX_BYTES,
                            TileToHostChunkEncoder{.physical_tile = physical_tile});
}

// Writes the headers straight into the word list, so that the list is the only allocation.
std::expected<std::vector<std::uint32_t>, ExchangeError> tile_to_host_packet_words(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t dummy_tile_address, bool include_xreq) {
  // A transfer whose host end does not fit fails; it is refused before its list is sized.
  if (!checked_add(host_offset, bytes)) {
    return std::unexpected(ExchangeError::host_packet());
  }
  const auto close = zero_byte_read_packet(physical_tile, dummy_tile_address);
  if (!close) {
    return std::unexpected(close.error());
  }
  std::vector<std::uint32_t> words;
  const std::size_t count =
      2 * (host_transfer_chunk_count(host_offset, bytes, TILE_TO_HOST_LONG_MAX_BYTES) + 2);
  // Sized at the first accepted chunk, so that a transfer refused at its first chunk costs no
  // memory however long it is.
  const auto planned = for_each_tile_to_host_chunk(physical_tile, tile_address, host_offset, bytes,
                                                   [&words, count](const HostTransferChunk& chunk) {
                                                     if (words.capacity() == 0) {
                                                       words.reserve(count);
                                                     }
                                                     words.push_back(chunk.header.word0);
                                                     words.push_back(chunk.header.word1);
                                                   });
  if (!planned) {
    return std::unexpected(planned.error());
  }
  words.push_back(close->word0);
  words.push_back(close->word1);
  if (include_xreq) {
    words.push_back(2);
    words.push_back(0);
  }
  return words;
}

}  // namespace korvo_exchange
