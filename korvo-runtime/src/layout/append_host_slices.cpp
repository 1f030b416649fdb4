#include <algorithm>

#include "detail/narrow.hpp"
#include "korvo_exchange/checked.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"

namespace korvo_runtime {
namespace {

// Appends the pieces of the run to `slices` as it goes; the caller removes them on failure.
std::expected<void, RuntimeError> cut_at_pages(std::vector<korvo_package::HostSlice>& slices,
                                               std::uint32_t host_offset, std::uint64_t file_offset,
                                               std::uint64_t size, std::uint32_t page_bytes) {
  while (size != 0) {
    const std::uint32_t page = host_offset / page_bytes;
    const std::uint32_t page_offset = host_offset % page_bytes;
    const auto count =
        detail::narrow<std::uint32_t>(std::min<std::uint64_t>(size, page_bytes - page_offset));
    if (!count) {
      return std::unexpected(count.error());
    }
    slices.push_back(korvo_package::HostSlice{
        .page = page, .page_offset = page_offset, .file_offset = file_offset, .size = *count});
    const auto next_host_offset = korvo_exchange::checked_add(host_offset, *count);
    if (!next_host_offset) {
      return std::unexpected(RuntimeError::fixed(HOST_SLICE_OFFSET_OVERFLOW));
    }
    const auto next_file_offset = korvo_exchange::checked_add(file_offset, std::uint64_t{*count});
    if (!next_file_offset) {
      return std::unexpected(RuntimeError::fixed(HOST_FILE_OFFSET_OVERFLOW));
    }
    host_offset = *next_host_offset;
    file_offset = *next_file_offset;
    size -= *count;
  }
  return {};
}

}  // namespace

std::expected<void, RuntimeError> append_host_slices(std::vector<korvo_package::HostSlice>& slices,
                                                     std::uint32_t host_offset,
                                                     std::uint64_t file_offset, std::uint64_t size,
                                                     std::uint32_t page_bytes) {
  if (page_bytes == 0) {
    return std::unexpected(RuntimeError::fixed(HOST_PAGE_SIZE_ZERO));
  }
  const std::size_t kept = slices.size();
  auto cut = cut_at_pages(slices, host_offset, file_offset, size, page_bytes);
  if (!cut) {
    slices.resize(kept);
  }
  return cut;
}

}  // namespace korvo_runtime
