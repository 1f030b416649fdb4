#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "detail/narrow.hpp"
#include "korvo_exchange/checked.hpp"
#include "korvo_package/binding.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/runtime_error.hpp"
#include "layout/host_area.hpp"
#include "layout/host_bindings_extent.hpp"

namespace korvo_runtime::detail {

// The one placement pass: each binding at the next multiple of 64 from `start`, its image right
// after the one before it. Hands each binding's placement to `place(index, placement)` and
// returns the host offset just past the last binding. An image sum that overflows fails with
// `image_overflow`; it cannot while every end fits 32 bits, but the sum is checked all the same.
template <class Place>
[[nodiscard]] std::expected<std::uint32_t, RuntimeError> place_bindings(
    std::span<const korvo_package::Binding> bindings, std::uint32_t start,
    std::string_view image_overflow, Place&& place) {
  std::uint32_t cursor = start;
  std::uint64_t image = 0;
  for (std::size_t index = 0; index < bindings.size(); ++index) {
    prefetch_slices_ahead(bindings, index);
    // A start within 64 bytes of the 32-bit limit aligns past it, so its end is refused below.
    const std::uint64_t base = align_up(cursor, HOST_BINDING_ALIGNMENT);
    const auto size = binding_size(bindings[index]);
    if (!size) {
      return std::unexpected(size.error());
    }
    const auto end = narrow_sum<std::uint32_t>(base, *size);
    if (!end) {
      return std::unexpected(end.error());
    }
    const auto host_offset = narrow<std::uint32_t>(base);
    if (!host_offset) {
      return std::unexpected(host_offset.error());
    }
    const auto next_image = korvo_exchange::checked_add(image, *size);
    if (!next_image) {
      return std::unexpected(RuntimeError::fixed(image_overflow));
    }
    place(index,
          HostBindingPlacement{.host_offset = *host_offset, .image_offset = image, .size = *size});
    cursor = *end;
    image = *next_image;
  }
  return cursor;
}

}  // namespace korvo_runtime::detail
