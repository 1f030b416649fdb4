#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>

#include "detail/narrow.hpp"
#include "korvo_exchange/checked.hpp"
#include "korvo_package/binding.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "layout/layout_refusal.hpp"
#include "korvo_runtime/runtime_error.hpp"
#include "layout/host_area.hpp"
#include "layout/host_bindings_extent.hpp"

namespace korvo_runtime::detail {

// `place_host_bindings`, saying which binding of which stage it refuses and why.
[[nodiscard]] std::expected<HostPlacement, LayoutRefusal> reasoned_place_host_bindings(
    const ExecutableGraph& graph);

// `binding_size`, saying which slice's end overflows.
[[nodiscard]] std::expected<std::uint64_t, LayoutRefusal> reasoned_binding_size(
    const korvo_package::Binding& binding);

// The one placement pass: each binding at the next multiple of 64 from `start`, its image right
// after the one before it. Hands each binding's placement to `place(index, placement)` and
// returns the host offset just past the last binding. An image sum that overflows fails with
// `image_overflow`; it cannot while every end fits 32 bits, but the sum is checked all the same.
// Each binding's size comes from `size_of(index, base, image)`: the size that
// reasoned_binding_size gives, or its refusal. `base` is where the binding starts (in 64 bits: a
// start past 32 bits is refused only after the size) and `image` where its image does, so that
// `size_of` can do more with the slices while they are in the cache. A refusal names the
// binding; the caller names the stage.
template <class SizeOf, class Place>
[[nodiscard]] std::expected<std::uint32_t, LayoutRefusal> place_sized_bindings(
    std::span<const korvo_package::Binding> bindings, std::uint32_t start,
    std::string_view image_overflow, SizeOf&& size_of, Place&& place) {
  std::uint32_t cursor = start;
  std::uint64_t image = 0;
  for (std::size_t index = 0; index < bindings.size(); ++index) {
    prefetch_slices_ahead(bindings, index);
    // A start within 64 bytes of the 32-bit limit aligns past it, so its end is refused below.
    const std::uint64_t base = align_up(cursor, HOST_BINDING_ALIGNMENT);
    const auto with_binding = [index](LayoutRefusal refusal) {
      refusal.binding = index;
      return std::unexpected(refusal);
    };
    const std::expected<std::uint64_t, LayoutRefusal> size = size_of(index, base, image);
    if (!size) {
      return with_binding(size.error());
    }
    const auto end = narrow_sum<std::uint32_t>(base, *size);
    if (!end) {
      return with_binding(refused(
          end.error(), LayoutReason{.rule = LayoutRule::BindingEndPast32Bits, .a = base, .b = *size}));
    }
    const auto host_offset = narrow<std::uint32_t>(base);
    if (!host_offset) {
      return with_binding(refused(host_offset.error(),
                                  LayoutReason{.rule = LayoutRule::BindingStartPast32Bits, .a = base}));
    }
    const auto next_image = korvo_exchange::checked_add(image, *size);
    if (!next_image) {
      return with_binding(refused(RuntimeError::fixed(image_overflow),
                                  LayoutReason{.rule = LayoutRule::ImageSizeOverflow, .a = image, .b = *size}));
    }
    place(index,
          HostBindingPlacement{.host_offset = *host_offset, .image_offset = image, .size = *size});
    cursor = *end;
    image = *next_image;
  }
  return cursor;
}

// The same pass, sizing each binding with reasoned_binding_size.
template <class Place>
[[nodiscard]] std::expected<std::uint32_t, LayoutRefusal> place_bindings(
    std::span<const korvo_package::Binding> bindings, std::uint32_t start,
    std::string_view image_overflow, Place&& place) {
  return place_sized_bindings(
      bindings, start, image_overflow,
      [bindings](std::size_t index, std::uint64_t, std::uint64_t) {
        return reasoned_binding_size(bindings[index]);
      },
      std::forward<Place>(place));
}

}  // namespace korvo_runtime::detail
