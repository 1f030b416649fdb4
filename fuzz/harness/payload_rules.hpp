#pragma once

#include <cstdint>

namespace korvo_fuzz {

// The host packet limits as the device defines them, written out once for the checks.

[[nodiscard]] constexpr bool is_short_payload(std::uint32_t host_offset, std::uint32_t bytes) {
  return bytes >= 4 && bytes <= 60 && bytes % 4 == 0 && host_offset % 4 == 0;
}

[[nodiscard]] constexpr bool is_long_payload(std::uint32_t host_offset, std::uint32_t bytes) {
  return bytes >= 64 && bytes <= 1024 && bytes % 64 == 0 && host_offset % 64 == 0;
}

// A tile address a host-to-tile header can name: inside 0x50000..0x53FFF, on the 32-byte grid.
[[nodiscard]] constexpr bool is_window_address(std::uint32_t tile_address) {
  return tile_address >= 0x50000 && tile_address < 0x54000 && tile_address % 32 == 0;
}

// The first and last byte of a run lie in the same 4096-byte host page.
[[nodiscard]] constexpr bool stays_in_page(std::uint32_t host_offset, std::uint32_t bytes) {
  return host_offset / 4096 == (std::uint64_t{host_offset} + bytes - 1) / 4096;
}

}  // namespace korvo_fuzz
