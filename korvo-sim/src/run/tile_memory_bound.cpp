#include "run/tile_memory_bound.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "korvo_sim/memory/tile_blocks.hpp"

namespace korvo_sim::detail {

std::expected<void, RunError> check_tile_memory(const korvo_runtime::ExecutableGraph& graph,
                                                const korvo_runtime::HostLayout& layout,
                                                const PacketAreas& areas, bool split) {
  TileBlocks blocks;
  for (const korvo_package::Binding& binding : graph.host_outputs) {
    for (const korvo_package::RegionSlice& slice : binding.slices) {
      blocks.add_place(slice.tile, slice.tile_address, slice.size);
    }
  }
  // The programs of one tile that ask for as many bytes get the same packet area: each such
  // pair is placed once.
  std::vector<std::uint64_t> asked;
  asked.reserve(layout.inputs.size() + layout.outputs.size());
  for (const auto* transfers : {&layout.inputs, &layout.outputs}) {
    for (const korvo_runtime::HostTransfer& transfer : *transfers) {
      const auto parts = korvo_runtime::host_program_parts(transfer, split);
      for (const korvo_runtime::HostProgramPart& part : parts.list()) {
        const std::uint64_t bytes = korvo_runtime::host_packet_area_bytes(transfer, part.role);
        // No packet area lies past tile memory; one that would is refused when its program is.
        if (part.tile < MODEL_TILE_COUNT && bytes <= TILE_MEMORY_BYTES) {
          asked.push_back(bytes * MODEL_TILE_COUNT + part.tile);
        }
      }
    }
  }
  std::ranges::sort(asked);
  const auto repeated = std::ranges::unique(asked);
  asked.erase(repeated.begin(), repeated.end());
  for (const std::uint64_t key : asked) {
    const auto tile = static_cast<std::uint32_t>(key % MODEL_TILE_COUNT);
    const std::uint64_t bytes = key / MODEL_TILE_COUNT;
    if (const auto address = areas.packet_address(tile, bytes)) {
      blocks.add_write(tile, *address, bytes);
    }
  }
  if (blocks.past_limit()) {
    return std::unexpected(
        RunError{.kind = RunError::Kind::Placement, .message = std::string(TILE_MEMORY_PAST_LIMIT)});
  }
  return {};
}

}  // namespace korvo_sim::detail
