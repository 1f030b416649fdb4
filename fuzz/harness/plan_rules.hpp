#pragma once

#include <cstdint>
#include <span>

#include "korvo_exchange/planning/transfer_plan.hpp"

namespace korvo_fuzz {

enum class PlanDirection : std::uint8_t { HostToTile, TileToHost };

// The rules every plan returned without error obeys: chunks contiguous in tile and host memory
// from the transfer's start, lengths adding up to the transfer, at least 4 bytes a chunk, no
// chunk crossing a host page, a valid size class within the direction's `Long` maximum, and
// each header equal to what the direction's encoder gives for the chunk.
void require_plan_rules(PlanDirection direction, std::uint16_t physical_tile,
                        std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes,
                        std::span<const korvo_exchange::HostTransferChunk> chunks);

}  // namespace korvo_fuzz
