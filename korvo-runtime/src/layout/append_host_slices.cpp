#include <algorithm>
#include <bit>

#include "detail/narrow.hpp"
#include "korvo_exchange/checked.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "layout/checked_host_stage.hpp"

namespace korvo_runtime {
namespace {

// The page of `host_offset` and the offset in it; pages of a power-of-two size by shift and mask.
struct PagePosition {
  std::uint32_t page;
  std::uint32_t page_offset;
};

PagePosition page_position(std::uint32_t host_offset, std::uint32_t page_bytes) {
  if ((page_bytes & (page_bytes - 1)) == 0) {
    return {.page = host_offset >> std::countr_zero(page_bytes),
            .page_offset = host_offset & (page_bytes - 1)};
  }
  return {.page = host_offset / page_bytes, .page_offset = host_offset % page_bytes};
}

// Appends the pieces of the run to `slices` as it goes; the caller removes them on failure.
// Only the first piece can start inside a page: every further one starts the next page.
std::expected<void, detail::LayoutRefusal> cut_at_pages(std::vector<korvo_package::HostSlice>& slices,
                                               std::uint32_t host_offset, std::uint64_t file_offset,
                                               std::uint64_t size, std::uint32_t page_bytes) {
  auto [page, page_offset] = page_position(host_offset, page_bytes);
  while (size != 0) {
    const auto count = korvo_exchange::checked_narrow<std::uint32_t>(
        std::min<std::uint64_t>(size, page_bytes - page_offset));
    if (!count) {
      return std::unexpected(detail::refused(
          RuntimeError::narrowing(),
          detail::LayoutReason{.rule = detail::LayoutRule::HostSliceBeyond32Bits,
                               .a = std::min<std::uint64_t>(size, page_bytes - page_offset)}));
    }
    slices.push_back(korvo_package::HostSlice{
        .page = page, .page_offset = page_offset, .file_offset = file_offset, .size = *count});
    const auto next_host_offset = korvo_exchange::checked_add(host_offset, *count);
    if (!next_host_offset) {
      return std::unexpected(detail::refused(
          RuntimeError::fixed(HOST_SLICE_OFFSET_OVERFLOW),
          detail::LayoutReason{
              .rule = detail::LayoutRule::HostSliceOffsetOverflow, .a = host_offset, .b = *count}));
    }
    const auto next_file_offset = korvo_exchange::checked_add(file_offset, std::uint64_t{*count});
    if (!next_file_offset) {
      return std::unexpected(detail::refused(
          RuntimeError::fixed(HOST_FILE_OFFSET_OVERFLOW),
          detail::LayoutReason{
              .rule = detail::LayoutRule::HostFileOffsetOverflow, .a = file_offset, .b = *count}));
    }
    host_offset = *next_host_offset;
    file_offset = *next_file_offset;
    size -= *count;
    ++page;
    page_offset = 0;
  }
  return {};
}

}  // namespace

namespace detail {

std::expected<void, LayoutRefusal> reasoned_append_host_slices(
    std::vector<korvo_package::HostSlice>& slices, std::uint32_t host_offset,
    std::uint64_t file_offset, std::uint64_t size, std::uint32_t page_bytes) {
  if (page_bytes == 0) {
    return std::unexpected(refused(RuntimeError::fixed(HOST_PAGE_SIZE_ZERO),
                                   LayoutReason{.rule = LayoutRule::PageSizeZero}));
  }
  const std::size_t kept = slices.size();
  if (auto cut = cut_at_pages(slices, host_offset, file_offset, size, page_bytes); !cut) {
    slices.resize(kept);
    return cut;
  }
  // A fresh success value, not a copy of the cut's result, keeps the common path free of
  // error-object copies.
  return {};
}

}  // namespace detail

std::expected<void, RuntimeError> append_host_slices(std::vector<korvo_package::HostSlice>& slices,
                                                     std::uint32_t host_offset,
                                                     std::uint64_t file_offset, std::uint64_t size,
                                                     std::uint32_t page_bytes) {
  return detail::without_reason(
      detail::reasoned_append_host_slices(slices, host_offset, file_offset, size, page_bytes));
}

}  // namespace korvo_runtime
