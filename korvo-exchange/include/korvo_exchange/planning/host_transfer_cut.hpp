#pragma once

// How a transfer is cut into chunks, stated once in closed form. The planning loop walks its
// runs (checking each chunk, or not when none can be refused), the layout walks them for the
// chunks of a host input, and the chunk counts are their sum.

#include <bit>
#include <cstdint>
#include <type_traits>

#include "korvo_exchange/encoding/host_packet.hpp"

namespace korvo_exchange {

// The size class of a run of chunks as a constant, so that a visitor of the runs is made for
// each class.
template <HostPacketSize Size>
using HostRunSize = std::integral_constant<HostPacketSize, Size>;
inline constexpr HostRunSize<HostPacketSize::Long> LONG_RUN{};
inline constexpr HostRunSize<HostPacketSize::Short> SHORT_RUN{};

// The chunks of a transfer of any host offset and size, with Long chunks of at most
// `long_bytes` (a nonzero multiple of 64). No chunk crosses a host page.
// Off the 64-byte grid: 32-byte Short chunks until one reaches the grid with 64 bytes or more
// left in the page, or at most 60 bytes are left in the page, which one Short chunk takes.
// From the grid, a stretch: Long chunks of `long_bytes` while that many are left in the page,
// then one Long chunk of the whole 64-byte units left, then the rest as off the grid (one Short
// chunk, two for 61 to 63 bytes). The first page's stretch ends with the page or the transfer;
// each later page is a stretch from its start, and when `long_bytes` divides the page the Long
// chunks of `long_bytes` run on from page to page as one run.
struct HostTransferCut {
  std::uint32_t long_bytes = 0;
  std::uint32_t lead_shorts = 0;    // 32-byte Short chunks off the 64-byte grid
  std::uint32_t lead_last = 0;      // then a Short chunk that ends the first page's part, or 0
  std::uint32_t first_stretch = 0;  // then the first page's stretch, from the 64-byte grid
  std::uint32_t later_pages = 0;    // then the bytes of the later pages

  // Whether equal Long chunks run on across page boundaries: `long_bytes` divides the page.
  [[nodiscard, gnu::always_inline]] constexpr bool runs_across_pages() const {
    return long_bytes <= HOST_PAGE_BYTES && std::has_single_bit(long_bytes);
  }

  // The number of chunks.
  [[nodiscard, gnu::always_inline]] constexpr std::uint64_t count() const {
    const std::uint64_t lead = std::uint64_t{lead_shorts} + (lead_last != 0);
    const std::uint32_t tail = tail_bytes();
    const std::uint64_t tail_count = std::uint64_t{tail != 0} + (tail > 60);
    if (runs_across_pages()) {
      return lead + long_count(first_stretch) + long_count(later_pages) + tail_count;
    }
    return lead + long_count(first_stretch) +
           std::uint64_t{later_pages / HOST_PAGE_BYTES} * long_count(HOST_PAGE_BYTES) +
           long_count(later_pages % HOST_PAGE_BYTES) + tail_count;
  }

  // Calls `visit(count, bytes, size)` for each run of `count` equal chunks of `bytes` bytes, in
  // order, with `size` `LONG_RUN` (chunks of 64 bytes or more) or `SHORT_RUN` (60 or less), until
  // it returns false; returns false if it did.
  template <class Visit>
  [[gnu::always_inline]] constexpr bool for_each_run(Visit&& visit) const {
    // Laid out after the runs from the 64-byte grid, so that a transfer that starts on the grid
    // runs straight through.
    if ((lead_shorts | lead_last) != 0) [[unlikely]] {
      if (lead_shorts != 0 && !visit(lead_shorts, HOST_PACKET_ALIGNMENT, SHORT_RUN)) {
        return false;
      }
      if (lead_last != 0 && !visit(std::uint32_t{1}, lead_last, SHORT_RUN)) {
        return false;
      }
    }
    if (!long_runs(first_stretch, visit)) {
      return false;
    }
    if (runs_across_pages()) {
      if (!long_runs(later_pages, visit)) {
        return false;
      }
    } else {
      for (std::uint32_t page = 0; page < later_pages / HOST_PAGE_BYTES; ++page) {
        if (!long_runs(HOST_PAGE_BYTES, visit)) {
          return false;
        }
      }
      if (!long_runs(later_pages % HOST_PAGE_BYTES, visit)) {
        return false;
      }
    }
    // The Short chunks after the last stretch's Long ones: the transfer's last chunks.
    std::uint32_t tail = tail_bytes();
    if (tail > 60) {
      if (!visit(std::uint32_t{1}, HOST_PACKET_ALIGNMENT, SHORT_RUN)) {
        return false;
      }
      tail -= HOST_PACKET_ALIGNMENT;
    }
    return tail == 0 || visit(std::uint32_t{1}, tail, SHORT_RUN);
  }

  // Long chunks of `long_bytes` in a stretch, and the bytes left after them.
  [[nodiscard, gnu::always_inline]] constexpr std::uint32_t longs_in(std::uint32_t stretch) const {
    return std::has_single_bit(long_bytes) ? stretch >> std::countr_zero(long_bytes)
                                           : stretch / long_bytes;
  }
  [[nodiscard, gnu::always_inline]] constexpr std::uint32_t after_longs(
      std::uint32_t stretch) const {
    return std::has_single_bit(long_bytes) ? stretch & (long_bytes - 1) : stretch % long_bytes;
  }
  // The bytes past the 64-byte grid at the end of the last stretch. Only the last stretch ends
  // off the grid: the first page's, when the transfer goes on, ends with the page.
  [[nodiscard, gnu::always_inline]] constexpr std::uint32_t tail_bytes() const {
    return (first_stretch + later_pages) & 63;
  }

  // The Long chunks of a stretch: those of `long_bytes`, then one of the whole 64-byte units
  // left. Short chunks take the rest, which only the last stretch has (only a size off the word
  // grid leaves more than 60 bytes of it).
  [[nodiscard, gnu::always_inline]] constexpr std::uint64_t long_count(
      std::uint32_t stretch) const {
    return std::uint64_t{longs_in(stretch)} + (after_longs(stretch) >= 64);
  }
  template <class Visit>
  [[gnu::always_inline]] constexpr bool long_runs(std::uint32_t stretch, Visit& visit) const {
    if (const std::uint32_t longs = longs_in(stretch);
        longs != 0 && !visit(longs, long_bytes, LONG_RUN)) {
      return false;
    }
    const std::uint32_t rest = after_longs(stretch);
    return rest < 64 || visit(std::uint32_t{1}, rest & ~std::uint32_t{63}, LONG_RUN);
  }
};

// The cut of a transfer of `bytes` bytes from `host_offset`, with Long chunks of at most
// `long_bytes` (a nonzero multiple of 64). Its end need not fit in 32 bits: the chunks before
// the end passes 0xFFFFFFFF are those of any longer transfer.
[[nodiscard, gnu::always_inline]] constexpr HostTransferCut host_transfer_cut(
    std::uint32_t host_offset, std::uint32_t bytes, std::uint32_t long_bytes) {
  const std::uint32_t page_left = HOST_PAGE_BYTES - (host_offset & (HOST_PAGE_BYTES - 1));
  const std::uint32_t first = bytes < page_left ? bytes : page_left;
  HostTransferCut cut{
      .long_bytes = long_bytes, .first_stretch = first, .later_pages = bytes - first};
  if ((host_offset & 63) != 0) {
    if (first <= 60) {
      cut.lead_last = first;
      cut.first_stretch = 0;
    } else if ((host_offset & 63) == HOST_PACKET_ALIGNMENT) {
      // One 32-byte Short chunk reaches the 64-byte grid.
      cut.lead_shorts = 1;
      cut.first_stretch = first - HOST_PACKET_ALIGNMENT;
    } else {
      // Off the 32-byte grid the page never reaches the 64-byte grid.
      cut.lead_shorts = (first - 60 + HOST_PACKET_ALIGNMENT - 1) / HOST_PACKET_ALIGNMENT;
      cut.lead_last = first - cut.lead_shorts * HOST_PACKET_ALIGNMENT;
      cut.first_stretch = 0;
    }
  }
  return cut;
}

// The number of chunks the planning loop cuts a transfer into, when it succeeds. `long_bytes`
// is the largest Long chunk, a nonzero multiple of 64.
[[nodiscard]] constexpr std::uint64_t host_transfer_chunk_count(std::uint32_t host_offset,
                                                                std::uint32_t bytes,
                                                                std::uint32_t long_bytes) {
  return host_transfer_cut(host_offset, bytes, long_bytes).count();
}

// Whether the cut makes a transfer one Long chunk: whole 64-byte units from the 64-byte grid,
// at most `long_bytes` of them, inside one page.
[[nodiscard, gnu::always_inline]] constexpr bool host_transfer_is_one_long_chunk(
    std::uint32_t host_offset, std::uint32_t bytes, std::uint32_t long_bytes) {
  return ((host_offset | bytes) % 64 == 0) & (bytes - 1 < long_bytes) &
         (bytes <= HOST_PAGE_BYTES - host_offset % HOST_PAGE_BYTES);
}

}  // namespace korvo_exchange
