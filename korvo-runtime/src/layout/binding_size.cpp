/*
 * Computes a binding's size as the furthest file offset at which one of its slices ends, so gaps
 * between slices count and overlaps do not add up. The detailed form names the slice whose end
 * passes 64 bits; the public form runs it and drops that reason.
 */
#include "korvo_exchange/checked.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "layout/layout_refusal.hpp"

namespace korvo_runtime {

namespace detail {
namespace {

// Out of line, so that the loop over the slices keeps its sum in registers.
[[gnu::cold, gnu::noinline]] LayoutRefusal binding_size_overflow(
    std::size_t index, const korvo_package::RegionSlice& slice) {
  return refused(RuntimeError::fixed(BINDING_SIZE_OVERFLOW),
                 LayoutReason{.rule = LayoutRule::BindingSizeOverflow,
                              .a = index,
                              .b = slice.file_offset,
                              .c = slice.size});
}

}  // namespace

std::expected<std::uint64_t, LayoutRefusal> reasoned_binding_size(
    const korvo_package::Binding& binding) {
  // A binding without slices keeps this 0.
  std::uint64_t size = 0;
  for (std::size_t index = 0; index < binding.slices.size(); ++index) {
    const korvo_package::RegionSlice& slice = binding.slices[index];
    const auto end = korvo_exchange::checked_add(slice.file_offset, slice.size);
    if (!end) [[unlikely]] {
      return std::unexpected(binding_size_overflow(index, slice));
    }
    // Slices may come in any order: ends of 100 and then 80 leave the size at 100.
    size = *end > size ? *end : size;
  }
  return size;
}

}  // namespace detail

std::expected<std::uint64_t, RuntimeError> binding_size(const korvo_package::Binding& binding) {
  return detail::without_reason(detail::reasoned_binding_size(binding));
}

}  // namespace korvo_runtime
