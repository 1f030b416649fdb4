#pragma once

// Seeded graphs for the layout's property tests, sane and hostile: the same graphs with every
// standard library.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "layout_graphs.hpp"

namespace korvo_runtime::layout_test {

// Graphs of up to three bindings a direction, one in three hostile (its fields spoiled now
// and then). Raw engine output only, so the graphs are the same with every standard library.
class SmallHostileGraphs {
  static constexpr std::uint64_t U64_MAX = std::numeric_limits<std::uint64_t>::max();

 public:
  explicit SmallHostileGraphs(std::uint64_t seed) : engine_(seed) {}

  ExecutableGraph next() {
    hostile_ = below(3) == 0;
    const bool with_phases = below(2) == 0;
    std::vector<korvo_package::Binding> inputs = bindings();
    std::vector<korvo_package::Binding> outputs = bindings();
    return graph(std::move(inputs), std::move(outputs), with_phases);
  }

 private:
  // The bound must not be zero. The result runs from 0 to bound - 1.
  std::uint64_t below(std::uint64_t bound) { return engine_() % bound; }

  template <class T, std::size_t N>
  T pick(const T (&values)[N]) {
    return values[below(N)];
  }

  // A field is hostile in a hostile graph one time in four.
  bool spoil() { return hostile_ && below(4) == 0; }

  std::vector<korvo_package::Binding> bindings() {
    std::vector<korvo_package::Binding> result(below(4));
    for (korvo_package::Binding& b : result) {
      b = binding(slices());
    }
    return result;
  }

  std::vector<korvo_package::RegionSlice> slices() {
    static constexpr std::uint32_t SANE_TILES[] = {0, 1, 2, 63, 1471, 2047};
    static constexpr std::uint32_t HOSTILE_TILES[] = {2048, 4095, 4096, 65535, 65536, 0xFFFFFFFF};
    static constexpr std::uint32_t HOSTILE_ADDRESSES[] = {0x4FFE0, 0x50010, 0x50004,   0x53FE0,
                                                          0x54000, 0,       0xFFFFFFE0};
    static constexpr std::uint64_t SANE_GAPS[] = {0, 0, 0, 4, 32, 64, 100};
    static constexpr std::uint64_t SANE_SIZES[] = {4, 32, 36, 60, 64, 1024, 4032, 4036, 4096, 4160};
    static constexpr std::uint64_t HOSTILE_OFFSETS[] = {
        2,          6,          0xFFFF0000,  0xFFFFEF80, 0xFFFFEF84,  0xFFFFF800,
        0xFFFFFFC0, 0xFFFFFFFF, 0x100000000, 1ULL << 63, U64_MAX - 3, U64_MAX};
    static constexpr std::uint64_t HOSTILE_SIZES[] = {0,          1,          2,           6,
                                                      0xFFFFFFBF, 0xFFFFFFC0, 0x100000000, U64_MAX};

    std::vector<korvo_package::RegionSlice> result(below(5));
    std::uint64_t image_end = 0;
    for (korvo_package::RegionSlice& slice : result) {
      slice.tile = spoil() ? pick(HOSTILE_TILES) : pick(SANE_TILES);
      slice.tile_address =
          spoil() ? pick(HOSTILE_ADDRESSES) : 0x50000 + 32 * static_cast<std::uint32_t>(below(256));
      slice.file_offset = spoil() ? pick(HOSTILE_OFFSETS) : image_end + pick(SANE_GAPS);
      slice.size = spoil()         ? pick(HOSTILE_SIZES)
                   : below(2) == 0 ? pick(SANE_SIZES)
                                   : 4 * (1 + below(1100));
      if (slice.file_offset < (1ULL << 40) && slice.size < (1ULL << 40)) {
        image_end = slice.file_offset + slice.size;
      }
    }
    if (below(4) == 0) {
      std::reverse(result.begin(), result.end());
    }
    return result;
  }

  std::mt19937_64 engine_;
  bool hostile_ = false;
};

}  // namespace korvo_runtime::layout_test
