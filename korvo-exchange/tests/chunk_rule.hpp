#pragma once

#include <algorithm>
#include <cstdint>

#include "korvo_exchange/encoding/host_packet.hpp"

namespace korvo_exchange::test_support {

// The cutting rule chunk by chunk, stated here on its own so that the tests hold the library's
// closed form against it: the size of the next chunk at `host_offset` with `remaining` bytes to
// go is a Long chunk as large as the page, the transfer and the Long size allow; else the rest
// when it is at most 60 bytes; else 32 bytes.
inline std::uint32_t expected_chunk_bytes(std::uint32_t host_offset, std::uint32_t remaining,
                                          std::uint32_t long_max_bytes) {
  const std::uint32_t available =
      std::min(remaining, HOST_PAGE_BYTES - host_offset % HOST_PAGE_BYTES);
  if (host_offset % 64 == 0 && available >= 64) {
    return std::min(available, long_max_bytes) / 64 * 64;
  }
  return available <= 60 ? available : HOST_PACKET_ALIGNMENT;
}

}  // namespace korvo_exchange::test_support
