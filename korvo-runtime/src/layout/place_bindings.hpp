#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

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

// Where the placement pass stands: the next binding to place, the host offset just past the
// bindings placed so far, and their image size.
struct PlacementCursor {
  std::size_t index = 0;
  std::uint32_t end = 0;
  std::uint64_t image = 0;
};

// The one placement pass: each binding at the next multiple of 64 from `start`, its image right
// after the one before it. Hands each binding's placement to `place(index, placement)` and
// returns the host offset just past the last binding. An image sum that overflows fails with
// `image_overflow`; it cannot while every end fits 32 bits, but the sum is checked all the same.
// Each binding's size comes from `size_of(index, base, image)`: the size that
// reasoned_binding_size gives, or its refusal. `base` is where the binding starts (in 64 bits: a
// start past 32 bits is refused only after the size) and `image` where its image does, so that
// `size_of` can do more with the slices while they are in the cache (and ask for those of the
// bindings ahead). A refusal names the binding; the caller names the stage.
// This form runs the pass from `at` up to binding `stop` and leaves `at` where it stopped, so
// that two stages can be walked in turns.
template <class SizeOf, class Place>
[[nodiscard, gnu::always_inline]] inline std::expected<void, LayoutRefusal> place_sized_bindings_until(
    std::span<const korvo_package::Binding> bindings, std::size_t stop,
    std::string_view image_overflow, PlacementCursor& at, SizeOf&& size_of, Place&& place) {
  // Kept in locals, so that the records written through `place` cannot be taken to alias them.
  std::uint32_t cursor = at.end;
  std::uint64_t image = at.image;
  std::size_t index = at.index;
  std::expected<void, LayoutRefusal> placed;
  for (const std::size_t last = std::min(stop, bindings.size()); index < last; ++index) {
    // A start within 64 bytes of the 32-bit limit aligns past it, so its end is refused below.
    const std::uint64_t base = align_up(cursor, HOST_BINDING_ALIGNMENT);
    const auto with_binding = [index](LayoutRefusal refusal) {
      refusal.binding = index;
      return std::unexpected(refusal);
    };
    const std::expected<std::uint64_t, LayoutRefusal> size = size_of(index, base, image);
    if (!size) {
      placed = with_binding(size.error());
      break;
    }
    const auto end = narrow_sum<std::uint32_t>(base, *size);
    if (!end) {
      placed = with_binding(refused(
          end.error(), LayoutReason{.rule = LayoutRule::BindingEndPast32Bits, .a = base, .b = *size}));
      break;
    }
    const auto host_offset = narrow<std::uint32_t>(base);
    if (!host_offset) {
      placed = with_binding(refused(
          host_offset.error(), LayoutReason{.rule = LayoutRule::BindingStartPast32Bits, .a = base}));
      break;
    }
    const auto next_image = korvo_exchange::checked_add(image, *size);
    if (!next_image) {
      placed = with_binding(refused(
          RuntimeError::fixed(image_overflow),
          LayoutReason{.rule = LayoutRule::ImageSizeOverflow, .a = image, .b = *size}));
      break;
    }
    place(index,
          HostBindingPlacement{.host_offset = *host_offset, .image_offset = image, .size = *size});
    cursor = *end;
    image = *next_image;
  }
  at = PlacementCursor{.index = index, .end = cursor, .image = image};
  return placed;
}

// The whole pass from host offset `start`.
template <class SizeOf, class Place>
[[nodiscard]] std::expected<std::uint32_t, LayoutRefusal> place_sized_bindings(
    std::span<const korvo_package::Binding> bindings, std::uint32_t start,
    std::string_view image_overflow, SizeOf&& size_of, Place&& place) {
  PlacementCursor at{.end = start};
  if (auto placed = place_sized_bindings_until(bindings, bindings.size(), image_overflow, at,
                                               std::forward<SizeOf>(size_of),
                                               std::forward<Place>(place));
      !placed) {
    return std::unexpected(placed.error());
  }
  return at.end;
}

// The size that reasoned_binding_size gives, asking for the slices of the bindings ahead.
inline auto binding_size_ahead(std::span<const korvo_package::Binding> bindings) {
  return [bindings](std::size_t index, std::uint64_t, std::uint64_t) {
    prefetch_slices_ahead(bindings, index);
    return reasoned_binding_size(bindings[index]);
  };
}

// The same pass, sizing each binding with reasoned_binding_size.
template <class Place>
[[nodiscard]] std::expected<std::uint32_t, LayoutRefusal> place_bindings(
    std::span<const korvo_package::Binding> bindings, std::uint32_t start,
    std::string_view image_overflow, Place&& place) {
  return place_sized_bindings(bindings, start, image_overflow, binding_size_ahead(bindings),
                              std::forward<Place>(place));
}

}  // namespace korvo_runtime::detail
