#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"

namespace korvo_sim {

// Where the programs of a layout may keep their packet areas: tile memory that no region slice
// of either stage covers, nor the command word of a command read.
class PacketAreas {
 public:
  PacketAreas(const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout);

  // The lowest address on the 8-byte grid of packet pairs where `bytes` bytes fit on `tile`
  // below the end of tile memory, or nothing when the tile has no room.
  [[nodiscard]] std::optional<std::uint32_t> packet_address(std::uint32_t tile,
                                                            std::uint64_t bytes) const;
  // A 32-byte place of the host exchange window for the zero-byte read to name, free of region
  // slices where the tile has one; the window's first place otherwise, since the read writes
  // nothing.
  [[nodiscard]] std::uint32_t zero_read_address(std::uint32_t tile) const;

 private:
  // Per tile, the taken ranges [start, end), sorted and merged.
  std::map<std::uint32_t, std::vector<std::pair<std::uint64_t, std::uint64_t>>> taken_;

  [[nodiscard]] std::optional<std::uint64_t> first_fit(std::uint32_t tile, std::uint64_t from,
                                                       std::uint64_t limit, std::uint64_t bytes,
                                                       std::uint64_t alignment) const;
};

}  // namespace korvo_sim
