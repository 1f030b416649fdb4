#pragma once

#include <cstdint>

#include "fuzz_input.hpp"

namespace korvo_fuzz {

// Operands of the exchange operations, drawn around the edges of their fields: tile numbers at
// the 2048 and 4096 limits, tile addresses at the host exchange window and the send reach,
// host offsets at page and header limits, lengths at the size class limits.

[[nodiscard]] inline std::uint16_t draw_physical_tile(FuzzInput& in) {
  return in.near<std::uint16_t>({0, 1, 2, 3, 5, 63, 1471, 2047, 2048, 4095, 4096, 0xFFFF});
}

[[nodiscard]] inline std::uint32_t draw_tile_address(FuzzInput& in) {
  return in.near<std::uint32_t>({0, 0x1000, 0x2000, 0x50000, 0x50020, 0x50160, 0x53000, 0x53FC0,
                                 0x53FE0, 0x54000, 0xFFFFC, 0x100000, 0xFFFFFFE0});
}

[[nodiscard]] inline std::uint32_t draw_host_offset(FuzzInput& in) {
  return in.near<std::uint32_t>({0, 4, 32, 64, 320, 3904, 4032, 4080, 4092, 4096, 8192, 0x1FFFFFFC,
                                 0x20000000, 0xFFFFFF00, 0xFFFFFFC0});
}

// Lengths stay below 1 MiB: planning takes time in proportion to the length, and the 32-bit
// limits are reached as well from the host offsets and tile addresses near them.
[[nodiscard]] inline std::uint32_t draw_bytes(FuzzInput& in) {
  return in.near<std::uint32_t>(
      {0, 4, 8, 32, 36, 60, 64, 100, 128, 192, 256, 512, 1024, 1088, 2048, 4096, 8192, 0x10000},
      std::uint32_t{1} << 20);
}

[[nodiscard]] inline std::uint32_t draw_packet_address(FuzzInput& in) {
  return in.near<std::uint32_t>(
      {0, 0x50160, 0x50164, 0xFFFE8, 0xFFFF0, 0xFFFF8, 0x100000, 0xFFFFFFF8});
}

// Header counts of a tile-to-host coordinator: a real transfer's few chunks, the counts whose
// xreq pair lies at the edge of the send reach from packet address 0, and counts past 32 bits.
[[nodiscard]] inline std::uint64_t draw_header_count(FuzzInput& in) {
  return in.near<std::uint64_t>(
      {0, 1, 2, 17, 0x1FFFE, 0x20000000, 0xFFFFFFFF, 0x1FFFFFFFFFFFFFFF, ~std::uint64_t{0}});
}

}  // namespace korvo_fuzz
