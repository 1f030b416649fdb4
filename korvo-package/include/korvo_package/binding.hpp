#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvo_package {

// Where one run of a tensor's flat byte image lies in one tile's memory.
struct RegionSlice {
  std::uint32_t tile = 0;
  std::uint32_t tile_address = 0;
  std::uint64_t file_offset = 0;
  std::uint64_t size = 0;

  friend bool operator==(const RegionSlice&, const RegionSlice&) = default;
};

// A named host-visible tensor; its size is the largest file_offset + size of its slices.
// Slices need not be sorted and may leave gaps.
struct Binding {
  std::string name{};
  std::string dtype{};
  std::vector<std::uint32_t> shape{};
  std::vector<RegionSlice> slices{};

  friend bool operator==(const Binding&, const Binding&) = default;
};

}  // namespace korvo_package
