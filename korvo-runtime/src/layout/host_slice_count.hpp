#pragma once

#include <cstdint>

#include "korvo_exchange/encoding/host_packet.hpp"

namespace korvo_runtime::detail {

// The host slices a run of `bytes` bytes (at least one) from `host_offset` is cut into at the
// page boundaries: one a page it touches. The run ends within 32 bits.
[[nodiscard]] constexpr std::uint32_t host_slice_count(std::uint32_t host_offset,
                                                       std::uint32_t bytes) {
  using korvo_exchange::HOST_PAGE_BYTES;
  const std::uint32_t last = host_offset + (bytes - 1);
  return last / HOST_PAGE_BYTES - host_offset / HOST_PAGE_BYTES + 1;
}

}  // namespace korvo_runtime::detail
