#pragma once

// Internal to the exchange library: how the planning loop of transfer_plan.hpp cuts a transfer,
// in closed form or chunk by chunk, and writes its chunks. Installed only because the loop's
// templates are instantiated where they are called; nothing here is part of the interface.

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/planning/chunk_count.hpp"
#include "korvo_exchange/planning/host_transfer_chunk.hpp"
#include "korvo_exchange/planning/plan_refusal.hpp"

namespace korvo_exchange::detail {

// The failure of a plan with `Packet`: the refusal and the chunk it stopped at, or the error
// alone for an encoder that gives only an error.
template <class Packet, class Cause>
[[nodiscard]] constexpr HostPlanError<Packet> plan_failure(const Cause& cause,
                                                           std::optional<PlanStop> stop) {
  if constexpr (std::same_as<HostPlanError<Packet>, PlanRefusal>) {
    return PlanRefusal{.refusal = cause, .stop = stop};
  } else if constexpr (std::same_as<Cause, Refusal>) {
    return cause.error();
  } else {
    return cause;
  }
}

// Emits the run of `run` (at least 2) equal Long chunks of `bytes` bytes, none crossing a page,
// from the current addresses, which it advances, when the encoder accepts the run's first and
// last chunk; with false it has emitted nothing and the chunks are to be encoded one by one. When
// the encoder's steps add, an emitter with `run(first, count, step)` is handed the whole run at
// once, as in closed-form plans.
template <SteppingHostPacketEncoder Packet, class Emit>
[[nodiscard]] constexpr bool emit_long_run(std::uint32_t& tile_address, std::uint32_t& host_offset,
                                           std::uint32_t run, std::uint32_t bytes,
                                           const Packet& packet, Emit& emit) {
  const std::uint32_t last = (run - 1) * bytes;
  const auto first_header = packet(tile_address, host_offset, bytes);
  if (!first_header || !packet(tile_address + last, host_offset + last, bytes)) {
    return false;
  }
  HostPacketHeader header = *first_header;
  if constexpr (AddingStepEncoder<Packet> &&
                requires { emit.run(HostTransferChunk{}, run, HostPacketHeader{}); }) {
    emit.run(HostTransferChunk{.tile_address = tile_address,
                               .host_offset = host_offset,
                               .bytes = bytes,
                               .header = header},
             run, packet.next_long(HostPacketHeader{}, bytes));
    tile_address += run * bytes;
    host_offset += run * bytes;
    return true;
  }
  for (std::uint32_t i = 0; i < run; ++i) {
    emit(HostTransferChunk{.tile_address = tile_address,
                           .host_offset = host_offset,
                           .bytes = bytes,
                           .header = header});
    header = packet.next_long(header, bytes);
    tile_address += bytes;
    host_offset += bytes;
  }
  return true;
}


// How the planning loop cuts a transfer of whole words whose ends fit, with a Long size that
// divides the page, when no chunk can be refused. Off the 64-byte grid it takes 32-byte Short
// chunks until one reaches the grid, or until at most 60 bytes are left in the page and one
// Short chunk takes them. From the grid it cuts the rest of the first page, and then the later
// pages from their boundary, as a stretch: Long chunks of the largest size (which run on across
// pages), a smaller Long chunk over the whole 64-byte units left, and a Short chunk for the rest.
struct HostTransferShape {
  std::uint32_t long_bytes = 0;  // a power of two, as it divides the page
  std::uint32_t head_steps = 0;  // 32-byte Short chunks
  std::uint32_t head_last = 0;   // bytes of a Short chunk that ends the first page, or 0
  std::uint32_t first_page = 0;  // bytes of the first page's stretch
  std::uint32_t later_pages = 0;

  [[nodiscard]] constexpr std::uint32_t stretch_count(std::uint32_t stretch) const {
    const std::uint32_t rest = stretch & (long_bytes - 1);
    return (stretch >> std::countr_zero(long_bytes)) + (rest >= 64) + ((rest & 63) != 0);
  }

  [[nodiscard]] constexpr std::uint64_t count() const {
    return std::uint64_t{head_steps} + (head_last != 0) + stretch_count(first_page) +
           stretch_count(later_pages);
  }

  // Hands `emit` the chunks in order, each with the header `packet` gives it, stepping through
  // the runs of Long chunks. The encoder is held by value, as in the planning loop.
  template <EveryChunkEncoder Packet, class Emit>
  [[gnu::always_inline]] constexpr void emit_chunks(std::uint32_t tile_address,
                                                    std::uint32_t host_offset, const Packet packet,
                                                    Emit& emit) const {
    for (std::uint32_t i = 0; i < head_steps; ++i) {
      emit_encoded(tile_address, host_offset, HOST_PACKET_ALIGNMENT, packet, emit);
    }
    if (head_last != 0) {
      emit_encoded(tile_address, host_offset, head_last, packet, emit);
    }
    emit_stretch(tile_address, host_offset, first_page, packet, emit);
    emit_stretch(tile_address, host_offset, later_pages, packet, emit);
  }

  template <class Emit>
  [[gnu::always_inline]] static constexpr void emit_chunk(std::uint32_t& tile_address,
                                                          std::uint32_t& host_offset,
                                                          std::uint32_t bytes,
                                                          HostPacketHeader header, Emit& emit) {
    emit(HostTransferChunk{.tile_address = tile_address,
                           .host_offset = host_offset,
                           .bytes = bytes,
                           .header = header});
    tile_address += bytes;
    host_offset += bytes;
  }
  template <class Packet, class Emit>
  [[gnu::always_inline]] static constexpr void emit_encoded(std::uint32_t& tile_address,
                                                            std::uint32_t& host_offset,
                                                            std::uint32_t bytes,
                                                            const Packet& packet, Emit& emit) {
    emit_chunk(tile_address, host_offset, bytes, *packet(tile_address, host_offset, bytes), emit);
  }
  template <class Packet, class Emit>
  [[gnu::always_inline]] constexpr void emit_stretch(std::uint32_t& tile_address,
                                                     std::uint32_t& host_offset,
                                                     std::uint32_t stretch, const Packet& packet,
                                                     Emit& emit) const {
    const std::uint32_t longs = stretch >> std::countr_zero(long_bytes);
    if (longs != 0) {
      HostPacketHeader header = *packet(tile_address, host_offset, long_bytes);
      if constexpr (requires { emit.run(HostTransferChunk{}, longs, header); }) {
        emit.run(HostTransferChunk{.tile_address = tile_address,
                                   .host_offset = host_offset,
                                   .bytes = long_bytes,
                                   .header = header},
                 longs, packet.next_long(HostPacketHeader{}, long_bytes));
        tile_address += longs * long_bytes;
        host_offset += longs * long_bytes;
      } else {
        for (std::uint32_t i = 0; i < longs; ++i) {
          emit_chunk(tile_address, host_offset, long_bytes, header, emit);
          header = packet.next_long(header, long_bytes);
        }
      }
    }
    const std::uint32_t rest = stretch & (long_bytes - 1);
    if (rest >= 64) {
      emit_encoded(tile_address, host_offset, rest & ~std::uint32_t{63}, packet, emit);
    }
    if ((rest & 63) != 0) {
      emit_encoded(tile_address, host_offset, rest & 63, packet, emit);
    }
  }
};

// The shape of a transfer of whole words whose ends fit, cut with a Long size that divides the
// page.
[[nodiscard]] constexpr HostTransferShape host_transfer_shape_of(std::uint32_t host_offset,
                                                                 std::uint32_t bytes,
                                                                 std::uint32_t long_bytes) {
  const std::uint32_t page_left = HOST_PAGE_BYTES - (host_offset & (HOST_PAGE_BYTES - 1));
  const std::uint32_t first = bytes < page_left ? bytes : page_left;
  HostTransferShape shape{
      .long_bytes = long_bytes, .first_page = first, .later_pages = bytes - first};
  if ((host_offset & 63) != 0) {
    if (first <= 60) {
      shape.head_last = first;
      shape.first_page = 0;
    } else if ((host_offset & 63) == HOST_PACKET_ALIGNMENT) {
      shape.head_steps = 1;
      shape.first_page = first - HOST_PACKET_ALIGNMENT;
    } else {
      // Off the 32-byte grid the page never reaches the 64-byte grid.
      shape.head_steps = (first - 60 + HOST_PACKET_ALIGNMENT - 1) / HOST_PACKET_ALIGNMENT;
      shape.head_last = first - shape.head_steps * HOST_PACKET_ALIGNMENT;
      shape.first_page = 0;
    }
  }
  return shape;
}

// The first four words of a chunk (tile address, host offset, bytes, header word 0) as lanes of
// one vector register, so that a run of chunks steps all four with one add.
using ChunkLanes = std::uint32_t __attribute__((vector_size(16)));

[[nodiscard, gnu::always_inline]] inline ChunkLanes chunk_lanes(const HostTransferChunk& chunk) {
  return ChunkLanes{chunk.tile_address, chunk.host_offset, chunk.bytes, chunk.header.word0};
}
[[nodiscard, gnu::always_inline]] inline HostTransferChunk chunk_of(ChunkLanes lanes,
                                                                    std::uint32_t word1) {
  return {.tile_address = lanes[0],
          .host_offset = lanes[1],
          .bytes = lanes[2],
          .header = {.word0 = lanes[3], .word1 = word1}};
}

// Hands `put` the `count` equal Long chunks from `first` on: each next chunk starts `first.bytes`
// further on in tile and host memory, and its header words are the last one's plus `step`.
template <class Put>
[[gnu::always_inline]] inline void step_chunk_run(const HostTransferChunk& first,
                                                  std::uint32_t count, HostPacketHeader step,
                                                  Put&& put) {
  ChunkLanes lanes = chunk_lanes(first);
  const ChunkLanes lane_step = {first.bytes, first.bytes, 0, step.word0};
  std::uint32_t word1 = first.header.word1;
  for (std::uint32_t i = 0; i < count; ++i) {
    put(chunk_of(lanes, word1));
    lanes += lane_step;
    word1 += step.word1;
  }
}

// Writes the chunks handed to it from `next` on, into records already sized, and a run of equal
// Long chunks as a start and a step.
struct WriteChunksAt {
  HostTransferChunk* next;

  void operator()(const HostTransferChunk& chunk) { *next++ = chunk; }
  [[gnu::always_inline]] void run(const HostTransferChunk& first, std::uint32_t count,
                                  HostPacketHeader step) {
    step_chunk_run(first, count, step, *this);
  }
};

// Appends a shaped transfer's chunks to `chunks`, sized once for exactly them and then written
// in place, so that no chunk checks the vector's room.
template <EveryChunkEncoder Packet>
[[gnu::always_inline]] inline void append_shaped_chunks(std::vector<HostTransferChunk>& chunks,
                                                        const HostTransferShape& shape,
                                                        std::uint32_t tile_address,
                                                        std::uint32_t host_offset,
                                                        const Packet& packet) {
  const std::size_t kept = chunks.size();
  chunks.resize(kept + shape.count());
  WriteChunksAt write{chunks.data() + kept};
  shape.emit_chunks(tile_address, host_offset, packet, write);
}

// The shape of a transfer that the planning loop cuts in closed form, or nothing for one it
// cuts chunk by chunk: bytes or a host offset off the word grid, an end past 32 bits, or a Long
// size (already a multiple of 64) that does not divide the page.
[[nodiscard]] constexpr std::optional<HostTransferShape> host_transfer_shape(
    std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes,
    std::uint32_t long_bytes) {
  if (((host_offset | bytes) & 3) != 0 || long_bytes == 0 || (long_bytes & (long_bytes - 1)) != 0 ||
      long_bytes > HOST_PAGE_BYTES || !host_transfer_ends_fit(tile_address, host_offset, bytes)) {
    return std::nullopt;
  }
  return host_transfer_shape_of(host_offset, bytes, long_bytes);
}

// The planning loop chunk by chunk, for the transfers that are not cut in closed form.
template <HostPacketEncoder Packet, class Emit>
[[nodiscard]] constexpr std::expected<void, HostPlanError<Packet>> for_each_chunk_by_chunk(
    std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes,
    std::uint32_t long_max_bytes, const Packet packet, Emit&& emit) {
  const std::uint32_t long_bytes = long_max_bytes & ~std::uint32_t{63};
  // Every address of a transfer whose ends fit in 32 bits does too, so a run can advance
  // without a check per chunk.
  const bool ends_fit = host_transfer_ends_fit(tile_address, host_offset, bytes);
  // A Long size that divides the page is a power of two, and every page boundary is a boundary
  // of its chunks: from a multiple of it, equal chunks run on across pages.
  const bool long_divides_page = long_bytes != 0 && HOST_PAGE_BYTES % long_bytes == 0;
  std::uint32_t remaining = bytes;
  while (remaining != 0) {
    const std::uint32_t page_bytes = HOST_PAGE_BYTES - (host_offset & (HOST_PAGE_BYTES - 1));
    const std::uint32_t available = remaining < page_bytes ? remaining : page_bytes;
    if ((host_offset & 63) == 0 && available >= 64) {
      if (long_bytes == 0) {
        return std::unexpected(detail::plan_failure<Packet>(
            Refusal(RefusalRule::LongChunkBelow64Bytes, long_max_bytes), std::nullopt));
      }
      if constexpr (SteppingHostPacketEncoder<Packet>) {
        const bool across_pages = long_divides_page && (host_offset & (long_bytes - 1)) == 0;
        const std::uint32_t run = (across_pages ? remaining : available) / long_bytes;
        if (ends_fit && run >= 2 &&
            detail::emit_long_run(tile_address, host_offset, run, long_bytes, packet, emit)) {
          remaining -= run * long_bytes;
          continue;
        }
      }
    }
    const std::uint32_t count = host_chunk_bytes(host_offset, remaining, long_bytes);
    const auto header = packet(tile_address, host_offset, count);
    if (!header) {
      return std::unexpected(detail::plan_failure<Packet>(
          header.error(), PlanStop{.tile_address = tile_address,
                                   .host_offset = host_offset,
                                   .bytes = count}));
    }
    emit(HostTransferChunk{.tile_address = tile_address,
                           .host_offset = host_offset,
                           .bytes = count,
                           .header = *header});
    const auto next_tile_address = checked_add(tile_address, count);
    const auto next_host_offset = checked_add(host_offset, count);
    if (!next_tile_address || !next_host_offset) {
      const Refusal past = next_tile_address
                               ? Refusal(RefusalRule::HostEndPast32Bits, host_offset, count)
                               : Refusal(RefusalRule::TileEndPast32Bits, tile_address, count);
      return std::unexpected(detail::plan_failure<Packet>(
          past, PlanStop{.tile_address = tile_address, .host_offset = host_offset, .bytes = count}));
    }
    tile_address = *next_tile_address;
    host_offset = *next_host_offset;
    remaining -= count;
  }
  return {};
}


// Appends the chunks the planning loop hands over to `chunks`, which held `kept` records: it is
// sized for `count` more at the first chunk. A run of equal Long chunks of an encoder whose steps
// add is written in place as a start and a step; the loop hands any other run over chunk by
// chunk.
struct AppendOnceSized {
  std::vector<HostTransferChunk>& chunks;
  std::size_t kept;
  std::size_t count;

  void size_once() {
    if (chunks.size() == kept) {
      chunks.reserve(kept + count);
    }
  }
  void operator()(const HostTransferChunk& chunk) {
    size_once();
    chunks.push_back(chunk);
  }
  void run(const HostTransferChunk& first, std::uint32_t run_count, HostPacketHeader step) {
    size_once();
    const std::size_t at = chunks.size();
    chunks.resize(at + run_count);
    WriteChunksAt{chunks.data() + at}.run(first, run_count, step);
  }
};

}  // namespace korvo_exchange::detail
