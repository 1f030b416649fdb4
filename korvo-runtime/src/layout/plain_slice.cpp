#include "layout/plain_slice.hpp"

#include "layout/stage_walk.hpp"

namespace korvo_runtime::detail {

std::optional<std::uint64_t> block_plain_size(const korvo_package::Binding& binding,
                                              HostDirection direction) {
  return for_direction(direction, [&](auto constant) -> std::optional<std::uint64_t> {
    constexpr HostDirection Direction = constant();
    std::uint64_t size = 0;
    for (const korvo_package::RegionSlice& slice : binding.slices) {
      // At host offset 0 every test of is_plain but the reach is that at any start on the
      // 64-byte grid; the reach is the binding end's to meet. A plain slice's end cannot
      // overflow.
      if (!is_plain<Direction>(slice, 0, plain_values(slice, 0)) ||
          slice.file_offset % 64 + slice.size > 64 ||
          (Direction == HostDirection::ToTile && (slice.file_offset | slice.size) % 64 != 0)) {
        return std::nullopt;
      }
      size = std::max(size, slice.file_offset + slice.size);
    }
    return size;
  });
}

}  // namespace korvo_runtime::detail
