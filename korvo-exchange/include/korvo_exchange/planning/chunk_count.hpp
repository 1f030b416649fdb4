#pragma once

#include <cstdint>

#include "korvo_exchange/encoding/host_packet.hpp"

namespace korvo_exchange::detail {

// Chunks of a run of `available` bytes that starts 64-aligned inside one page: Long chunks of
// at most `long_bytes` (a multiple of 64) over the whole 64-byte units, then one Short chunk
// for the rest.
[[nodiscard]] constexpr std::uint64_t aligned_page_chunk_count(std::uint32_t available,
                                                               std::uint32_t long_bytes) {
  const std::uint32_t long_part = available & ~std::uint32_t{63};
  const std::uint64_t long_chunks = long_part / long_bytes + (long_part % long_bytes != 0);
  return long_chunks + ((available & 63) != 0);
}

// Chunks of a run of `available` bytes that starts `page_offset` bytes into one page and stays
// inside it.
[[nodiscard]] constexpr std::uint64_t page_chunk_count(std::uint32_t page_offset,
                                                       std::uint32_t available,
                                                       std::uint32_t long_bytes) {
  if (page_offset % 64 == 0) {
    return aligned_page_chunk_count(available, long_bytes);
  }
  if (available <= 60) {
    return 1;
  }
  if (page_offset % 64 == HOST_PACKET_ALIGNMENT) {
    // One 32-byte Short chunk reaches the 64-byte grid.
    return 1 + aligned_page_chunk_count(available - HOST_PACKET_ALIGNMENT, long_bytes);
  }
  // Off the 32-byte grid the run never reaches the 64-byte grid: 32-byte chunks until at most
  // 60 bytes are left, then one chunk for those.
  return (available - 60 + HOST_PACKET_ALIGNMENT - 1) / HOST_PACKET_ALIGNMENT + 1;
}

}  // namespace korvo_exchange::detail

namespace korvo_exchange {

// The number of chunks the planning loop cuts a transfer into, when it succeeds: the first
// page, the full pages, the last page. `long_bytes` is the largest Long chunk, a nonzero
// multiple of 64, and `host_offset` + `bytes` fits in 32 bits.
[[nodiscard]] constexpr std::uint64_t host_transfer_chunk_count(std::uint32_t host_offset,
                                                                std::uint32_t bytes,
                                                                std::uint32_t long_bytes) {
  if (bytes == 0) {
    return 0;
  }
  const std::uint32_t page_offset = host_offset % HOST_PAGE_BYTES;
  const std::uint32_t page_left = HOST_PAGE_BYTES - page_offset;
  const std::uint32_t first = bytes < page_left ? bytes : page_left;
  const std::uint32_t rest = bytes - first;
  return detail::page_chunk_count(page_offset, first, long_bytes) +
         std::uint64_t{rest / HOST_PAGE_BYTES} *
             detail::aligned_page_chunk_count(HOST_PAGE_BYTES, long_bytes) +
         (rest % HOST_PAGE_BYTES != 0
              ? detail::aligned_page_chunk_count(rest % HOST_PAGE_BYTES, long_bytes)
              : 0);
}

}  // namespace korvo_exchange
