#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "korvo_exchange/planning/host_transfer_chunk.hpp"
#include "korvo_exchange/planning/host_transfer_cut.hpp"
#include "korvo_runtime/records/host_layout.hpp"

namespace korvo_sim::detail {

// The host packets a run of `layout` logs when every program sends what its transfer plans: a
// request per host-to-tile chunk and per command read, and per tile-to-host transfer its chunks
// and the zero-byte read that closes them.
[[nodiscard]] inline std::uint64_t planned_host_packets(const korvo_runtime::HostLayout& layout) {
  std::uint64_t packets = 0;
  for (const auto* stage : {&layout.inputs, &layout.outputs}) {
    for (const korvo_runtime::HostTransfer& transfer : *stage) {
      switch (transfer.direction) {
        case korvo_runtime::HostDirection::CommandRead:
          packets += 1;
          break;
        case korvo_runtime::HostDirection::ToTile:
          packets += korvo_exchange::host_transfer_chunk_count(
              transfer.host_offset, transfer.bytes, korvo_exchange::HOST_TO_TILE_LONG_MAX_BYTES);
          break;
        case korvo_runtime::HostDirection::ToHost:
          packets += korvo_exchange::host_transfer_chunk_count(
                         transfer.host_offset, transfer.bytes,
                         korvo_exchange::TILE_TO_HOST_LONG_MAX_BYTES) +
                     1;
          break;
      }
    }
  }
  return packets;
}

// The packets a new log is reserved for before a run, so that a run in a new model does not grow
// it packet by packet; a run that sends more only grows it. At most one packet per 64 bytes of
// the area besides one per transfer: a layout refused at its first transfer reserves no more than
// its area is worth.
[[nodiscard]] inline std::size_t host_packets_to_reserve(const korvo_runtime::HostLayout& layout,
                                                         std::size_t area_bytes) {
  const std::uint64_t transfers = std::uint64_t{layout.inputs.size()} + layout.outputs.size();
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(planned_host_packets(layout), transfers + area_bytes / 64));
}

}  // namespace korvo_sim::detail
