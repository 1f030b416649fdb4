#include "korvo_exchange/checked.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"

namespace korvo_runtime {

std::expected<std::uint64_t, RuntimeError> binding_size(const korvo_package::Binding& binding) {
  std::uint64_t size = 0;
  for (const korvo_package::RegionSlice& slice : binding.slices) {
    const auto end = korvo_exchange::checked_add(slice.file_offset, slice.size);
    if (!end) {
      return std::unexpected(RuntimeError::fixed(BINDING_SIZE_OVERFLOW));
    }
    size = *end > size ? *end : size;
  }
  return size;
}

}  // namespace korvo_runtime
