#pragma once

#include <cstdint>

namespace korvo_runtime {

// Which way a transfer moves bytes.
enum class HostDirection : std::uint8_t {
  CommandRead = 0,  // the tile reads the 4-byte command word from the command page
  ToTile = 1,       // binding data from host to tile
  ToHost = 2,       // binding data from tile to host
};

// One movement of bytes between the host exchange area and one tile.
struct HostTransfer {
  HostDirection direction = HostDirection::CommandRead;
  std::uint16_t physical_tile = 0;
  std::uint32_t tile_address = 0;
  std::uint32_t host_offset = 0;
  std::uint32_t bytes = 0;

  friend bool operator==(const HostTransfer&, const HostTransfer&) = default;
};

}  // namespace korvo_runtime
