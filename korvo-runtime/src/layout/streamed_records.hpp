#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "korvo_package/host_exchange.hpp"
#include "korvo_runtime/records/host_transfer.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvo_runtime::detail {

// A stage's records past this many bytes leave the cache before anyone reads them, so they are
// stored past it: the memory they overwrite is then not read in first.
inline constexpr std::size_t STREAMED_STAGE_BYTES = std::size_t{8} << 20;

// Whether records at `records` can be stored past the cache: on a processor that can, at a
// 16-byte boundary.
inline bool streams_to(const void* records) {
#if defined(__SSE2__)
  return reinterpret_cast<std::uintptr_t>(records) % 16 == 0;
#else
  static_cast<void>(records);
  return false;
#endif
}

// Whether a stage of plain slices is stored past the cache: a large one that fits the records its
// vectors held before is overwritten in place, and shrinking the vectors writes nothing.
inline bool streams_stage(const std::vector<HostTransfer>& transfers, std::size_t transfer_count,
                          const std::vector<korvo_package::HostSlice>& slices,
                          std::size_t slice_count) {
  return transfers.size() >= transfer_count && slices.size() >= slice_count &&
         transfer_count * sizeof(HostTransfer) + slice_count * sizeof(korvo_package::HostSlice) >=
             STREAMED_STAGE_BYTES &&
         streams_to(transfers.data()) && streams_to(slices.data());
}

// Orders the stores of the writers below before any that follow.
inline void end_streamed_records() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

// Writes records one after another from `next`, which streams_to accepts, past the cache, in
// 16-byte pieces made of the fields (padding written as zero). end_streamed_records() follows
// the last.
template <class T>
struct StreamTo;

template <>
struct StreamTo<HostTransfer> {
  HostTransfer* next;
  void put(const HostTransfer& record) {
#if defined(__SSE2__)
    static_assert(sizeof(HostTransfer) == 16 && offsetof(HostTransfer, direction) == 0 &&
                  offsetof(HostTransfer, physical_tile) == 2 &&
                  offsetof(HostTransfer, tile_address) == 4 &&
                  offsetof(HostTransfer, host_offset) == 8 && offsetof(HostTransfer, bytes) == 12);
    const std::uint32_t head = std::uint32_t{static_cast<std::uint8_t>(record.direction)} |
                               std::uint32_t{record.physical_tile} << 16;
    _mm_stream_si128(reinterpret_cast<__m128i*>(next),
                     _mm_set_epi32(std::bit_cast<int>(record.bytes),
                                   std::bit_cast<int>(record.host_offset),
                                   std::bit_cast<int>(record.tile_address),
                                   std::bit_cast<int>(head)));
#else
    *next = record;
#endif
    ++next;
  }
};

template <>
struct StreamTo<korvo_package::HostSlice> {
  korvo_package::HostSlice* next;
  void put(const korvo_package::HostSlice& record) {
#if defined(__SSE2__)
    using korvo_package::HostSlice;
    static_assert(sizeof(HostSlice) == 32 && offsetof(HostSlice, page) == 0 &&
                  offsetof(HostSlice, page_offset) == 8 && offsetof(HostSlice, file_offset) == 16 &&
                  offsetof(HostSlice, size) == 24);
    auto* const pieces = reinterpret_cast<__m128i*>(next);
    _mm_stream_si128(pieces, _mm_set_epi64x(std::bit_cast<long long>(record.page_offset),
                                            std::bit_cast<long long>(std::uint64_t{record.page})));
    _mm_stream_si128(pieces + 1, _mm_set_epi64x(std::bit_cast<long long>(record.size),
                                                std::bit_cast<long long>(record.file_offset)));
#else
    *next = record;
#endif
    ++next;
  }
};

}  // namespace korvo_runtime::detail
