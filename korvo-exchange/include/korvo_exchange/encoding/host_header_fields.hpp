#pragma once

#include <bit>
#include <cstdint>

// The fields of the two host packet header words, described once: the header encoders and the
// header decoder both read this table.
namespace korvo_exchange {

// A field of a header word: `width_mask` is its largest value, `shift` its lowest bit.
struct HostHeaderField {
  unsigned shift = 0;
  std::uint32_t width_mask = 0;

  // The bits the field covers in a word, and the highest of them.
  [[nodiscard]] constexpr std::uint32_t word_mask() const { return width_mask << shift; }
  [[nodiscard]] constexpr unsigned high_bit() const {
    return shift + static_cast<unsigned>(std::bit_width(width_mask)) - 1;
  }
  [[nodiscard]] constexpr std::uint32_t read(std::uint32_t word) const {
    return (word >> shift) & width_mask;
  }
  // `value` moved to the field's place, not cut to the field: the encoders place values they
  // have bounded, and a route from an unchecked tile keeps all its bits.
  [[nodiscard]] constexpr std::uint32_t shifted(std::uint32_t value) const {
    return value << shift;
  }
};

// Word 0, from bit 31 down: the opcode, the route (t >> 1, then t & 1), five unused bits, bit 9
// (set by the host-to-tile opcodes), the exchange address.
inline constexpr HostHeaderField HEADER_OPCODE{.shift = 27, .width_mask = 0x1F};
inline constexpr HostHeaderField HEADER_ROUTE_HIGH{.shift = 16, .width_mask = 0x7FF};
inline constexpr HostHeaderField HEADER_ROUTE_LOW{.shift = 15, .width_mask = 0x1};
inline constexpr HostHeaderField HEADER_UNUSED{.shift = 10, .width_mask = 0x1F};
inline constexpr HostHeaderField HEADER_OPCODE_BIT_9{.shift = 9, .width_mask = 0x1};
inline constexpr HostHeaderField HEADER_EXCHANGE_ADDRESS{.shift = 0, .width_mask = 0x1FF};
// The host-to-tile opcodes own bit 26, which leaves their route bits 25..16 for t >> 1.
inline constexpr HostHeaderField HEADER_HOST_TO_TILE_ROUTE_HIGH{.shift = 16, .width_mask = 0x3FF};

// Word 1, from bit 31 down: the route (t & 1 again), then the address-length field: the host
// offset in units of the size class, then the length in units.
inline constexpr HostHeaderField HEADER_WORD1_ROUTE{.shift = 31, .width_mask = 0x1};
inline constexpr HostHeaderField HEADER_HOST_OFFSET{.shift = 4, .width_mask = 0x7FFFFFF};
inline constexpr HostHeaderField HEADER_LENGTH{.shift = 0, .width_mask = 0xF};
inline constexpr HostHeaderField HEADER_ADDRESS_LENGTH{.shift = 0, .width_mask = 0x7FFFFFFF};

// Each word's fields in order from bit 31 down, covering every bit.
inline constexpr HostHeaderField HEADER_WORD0_FIELDS[] = {
    HEADER_OPCODE, HEADER_ROUTE_HIGH, HEADER_ROUTE_LOW, HEADER_UNUSED, HEADER_OPCODE_BIT_9,
    HEADER_EXCHANGE_ADDRESS};
inline constexpr HostHeaderField HEADER_WORD1_FIELDS[] = {HEADER_WORD1_ROUTE, HEADER_HOST_OFFSET,
                                                          HEADER_LENGTH};

// The opcode bits of word0 of each header: host to tile (the zero-byte read included) and tile
// to host, by size class. Bit 30 is set by the host-to-tile opcodes only, bit 29 by the `Long`
// ones only.
inline constexpr std::uint32_t HOST_TO_TILE_SHORT_OPCODE = 0xCC000200;
inline constexpr std::uint32_t HOST_TO_TILE_LONG_OPCODE = 0xEC000200;
inline constexpr std::uint32_t TILE_TO_HOST_SHORT_OPCODE = 0x80000000;
inline constexpr std::uint32_t TILE_TO_HOST_LONG_OPCODE = 0xA0000000;
inline constexpr std::uint32_t HEADER_HOST_TO_TILE_BIT = 0x40000000;
inline constexpr std::uint32_t HEADER_LONG_BIT = 0x20000000;

}  // namespace korvo_exchange
