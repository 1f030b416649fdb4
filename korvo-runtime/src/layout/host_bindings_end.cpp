#include "detail/narrow.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "layout/host_area.hpp"

namespace korvo_runtime {

std::expected<std::uint32_t, RuntimeError> host_bindings_end(
    std::span<const korvo_package::Binding> bindings, std::uint32_t start) {
  std::uint32_t cursor = start;
  for (const korvo_package::Binding& binding : bindings) {
    // A start within 64 bytes of the 32-bit limit aligns past it, so its end is refused below.
    const std::uint64_t base = align_up(cursor, detail::HOST_BINDING_ALIGNMENT);
    const auto size = binding_size(binding);
    if (!size) {
      return std::unexpected(size.error());
    }
    const auto end = detail::narrow_sum<std::uint32_t>(base, *size);
    if (!end) {
      return std::unexpected(end.error());
    }
    cursor = *end;
  }
  return cursor;
}

}  // namespace korvo_runtime
