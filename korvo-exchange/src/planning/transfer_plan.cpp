#include "korvo_exchange/planning/transfer_plan.hpp"

namespace korvo_exchange {

std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_host_to_tile(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  if (bytes == 0 || bytes % 4 != 0 || tile_address % HOST_PACKET_ALIGNMENT != 0 ||
      host_offset % 4 != 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return plan_host_transfer(
      tile_address, host_offset, bytes, HOST_TO_TILE_LONG_MAX_BYTES,
      [physical_tile](std::uint32_t chunk_tile_address, std::uint32_t chunk_host_offset,
                      std::uint32_t chunk_bytes) {
        return host_to_tile_packet(physical_tile, chunk_tile_address, chunk_host_offset,
                                   chunk_bytes);
      });
}

std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_tile_to_host(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  if (bytes == 0 || bytes % 4 != 0 || tile_address % 4 != 0 || host_offset % 4 != 0) {
    return std::unexpected(ExchangeError::host_packet());
  }
  return plan_host_transfer(
      tile_address, host_offset, bytes, TILE_TO_HOST_LONG_MAX_BYTES,
      [physical_tile](std::uint32_t /*chunk_tile_address*/, std::uint32_t chunk_host_offset,
                      std::uint32_t chunk_bytes) {
        return tile_to_host_packet(physical_tile, chunk_host_offset, chunk_bytes);
      });
}

std::expected<std::vector<std::uint32_t>, ExchangeError> tile_to_host_packet_words(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t dummy_tile_address, bool include_xreq) {
  const auto chunks = plan_tile_to_host(physical_tile, tile_address, host_offset, bytes);
  if (!chunks) {
    return std::unexpected(chunks.error());
  }
  const auto close = zero_byte_read_packet(physical_tile, dummy_tile_address);
  if (!close) {
    return std::unexpected(close.error());
  }
  std::vector<std::uint32_t> words;
  words.reserve(2 * (chunks->size() + 2));
  for (const HostTransferChunk& chunk : *chunks) {
    words.push_back(chunk.header.word0);
    words.push_back(chunk.header.word1);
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
