#pragma once

#include <cstdint>
#include <span>

#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"

namespace korvo_fuzz {

// The packet words of a tile-to-host program: the plan's headers in chunk order, word0 first,
// then the closing zero-byte read header, then with `include_xreq` the xreq pair 2, 0.
void require_tile_to_host_packet_words(std::span<const std::uint32_t> words,
                                       std::span<const korvo_exchange::HostTransferChunk> chunks,
                                       const korvo_exchange::HostPacketHeader& close,
                                       bool include_xreq);

}  // namespace korvo_fuzz
