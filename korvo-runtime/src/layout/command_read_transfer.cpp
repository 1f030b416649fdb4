/*
 * Fills in the transfer that reads the command word: everything but the host offset is a fixed
 * constant, and the body has no failing path.
 */
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "layout/host_area.hpp"

namespace korvo_runtime {

std::expected<HostTransfer, RuntimeError> command_read_transfer(std::uint32_t host_offset) {
  return HostTransfer{.direction = HostDirection::CommandRead,
                      .physical_tile = detail::COMMAND_READ_TILE,
                      .tile_address = detail::COMMAND_READ_TILE_ADDRESS,
                      .host_offset = host_offset,
                      .bytes = detail::COMMAND_READ_BYTES};
}

}  // namespace korvo_runtime
