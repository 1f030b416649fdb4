#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>

#include "korvo_exchange/encoding/host_packet.hpp"

namespace korvo_exchange::test_support {

// A seeded generator of transfers packed around the edges that matter: host pages, the host
// exchange window, the size classes, the Short offset limit and the top of the 32-bit range.
class TransferGenerator {
 public:
  explicit TransferGenerator(std::uint64_t seed) : random_(seed) {}

  // Tiles a host-to-tile header carries, more often than those it refuses.
  std::uint16_t tile() {
    static constexpr std::array<std::uint16_t, 5> kCarried = {0, 1, 63, 1471, 2047};
    static constexpr std::array<std::uint16_t, 4> kRefused = {2048, 4095, 4096, 65535};
    if (one_in(4)) {
      return std::uniform_int_distribution<std::uint16_t>(0, 4200)(random_);
    }
    return one_in(3) ? pick(kRefused) : pick(kCarried);
  }

  // Mostly in and around the host exchange window, now and then at the ends of tile memory.
  std::uint32_t tile_address() {
    static constexpr std::array<std::uint32_t, 10> kBases = {
        0x50000, 0x50000, 0x50400, 0x52000, 0x53000, 0x53FE0, 0x54000, 0x4FF00, 0, 0xFFFFF000};
    return near(pick(kBases), 0x400);
  }

  // Page edges low in host memory, around the Short limit 0x20000000 and at the top of the range.
  std::uint32_t host_offset() {
    static constexpr std::array<std::uint32_t, 11> kEdges = {
        0,          0x1000,     0x2000,     0x3000,     0x7000,    0x1FFFF000,
        0x20000000, 0xFFFFD000, 0xFFFFE000, 0xFFFFF000, 0xFFFFFFC0};
    return near(pick(kEdges), 0x180);
  }

  std::uint32_t bytes() {
    static constexpr std::array<std::uint32_t, 10> kSizes = {4,    60,   64,   256,  1024,
                                                             1088, 2048, 4096, 8192, 16384};
    return near(pick(kSizes), 0x48);
  }

  std::uint32_t dummy_tile_address() {
    static constexpr std::array<std::uint32_t, 6> kDummies = {0x50000, 0x50020, 0x53FE0,
                                                              0x54000, 0x4FFE0, 0x50010};
    return pick(kDummies);
  }

  // Packet areas around 0x50160, around the last pair a send reaches (0xFFFF8), and at both
  // ends of the 32-bit range; on the 8-byte grid but for one in eight.
  std::uint32_t packet_address() {
    static constexpr std::array<std::uint32_t, 5> kBases = {0x50160, 0x50160, 0xFFFF8, 0,
                                                            0xFFFFFFF8};
    const std::uint32_t address = near(pick(kBases), 0x100);
    return one_in(8) ? address : address & ~std::uint32_t{7};
  }

  bool one_in(std::uint32_t n) { return below(n) == 0; }

 private:
  std::uint32_t below(std::uint32_t n) {
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random_);
  }

  template <class T, std::size_t N>
  T pick(const std::array<T, N>& values) {
    return values[std::uniform_int_distribution<std::size_t>(0, N - 1)(random_)];
  }

  // A value at most `spread` away from `base` inside the 32-bit range: mostly a multiple of 32
  // away, often a multiple of 4, now and then any distance.
  std::uint32_t near(std::uint32_t base, std::uint32_t spread) {
    const std::uint32_t step = one_in(8) ? 1 : (one_in(4) ? 4 : 32);
    const std::uint32_t delta = below(spread / step + 1) * step;
    const bool up = one_in(2);
    if ((up && delta <= std::numeric_limits<std::uint32_t>::max() - base) ||
        (!up && delta > base)) {
      return base + delta;
    }
    return base - delta;
  }

  std::mt19937_64 random_;
};

}  // namespace korvo_exchange::test_support
