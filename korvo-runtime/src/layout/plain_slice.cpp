#include "layout/plain_slice.hpp"

#include "layout/stage_walk.hpp"

namespace korvo_runtime::detail {

std::uint32_t block_plain_slices(const korvo_package::Binding& binding, HostDirection direction) {
  return for_direction(direction, [&](auto constant) -> std::uint32_t {
    constexpr HostDirection Direction = constant();
    if (binding.slices.size() >= NOT_BLOCK_PLAIN) {
      return NOT_BLOCK_PLAIN;
    }
    for (const korvo_package::RegionSlice& slice : binding.slices) {
      // At host offset 0 every test of is_plain but the reach is that at any start on the
      // 64-byte grid; the reach is the binding end's to meet.
      if (!is_plain<Direction>(slice, 0, plain_values(slice, 0)) ||
          slice.file_offset % 64 + slice.size > 64 ||
          (Direction == HostDirection::ToTile && (slice.file_offset | slice.size) % 64 != 0)) {
        return NOT_BLOCK_PLAIN;
      }
    }
    return static_cast<std::uint32_t>(binding.slices.size());
  });
}

}  // namespace korvo_runtime::detail
