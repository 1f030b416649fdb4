#pragma once

// Internal to the exchange library: how the planning loop of transfer_plan.hpp walks a
// transfer's cut, with checks or without, and writes its chunks. Installed only because the loop's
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
#include "korvo_exchange/planning/host_transfer_chunk.hpp"
#include "korvo_exchange/planning/host_transfer_cut.hpp"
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

// Hands `emit` the run of `count` equal Long chunks of `bytes` bytes from the current addresses,
// which it advances: the first with `header`, each next one with the header stepped from the
// last. When the encoder's steps add, an emitter with `run(first, count, step)` is handed the
// whole run at once.
template <SteppingHostPacketEncoder Packet, class Emit>
[[gnu::always_inline]] constexpr void step_long_run(std::uint32_t& tile_address,
                                                    std::uint32_t& host_offset,
                                                    std::uint32_t count, std::uint32_t bytes,
                                                    HostPacketHeader header, const Packet& packet,
                                                    Emit& emit) {
  if constexpr (AddingStepEncoder<Packet> &&
                requires { emit.run(HostTransferChunk{}, count, HostPacketHeader{}); }) {
    emit.run(HostTransferChunk{.tile_address = tile_address,
                               .host_offset = host_offset,
                               .bytes = bytes,
                               .header = header},
             count, packet.next_long(HostPacketHeader{}, bytes));
    tile_address += count * bytes;
    host_offset += count * bytes;
  } else {
    for (std::uint32_t i = 0; i < count; ++i) {
      emit(HostTransferChunk{.tile_address = tile_address,
                             .host_offset = host_offset,
                             .bytes = bytes,
                             .header = header});
      header = packet.next_long(header, bytes);
      tile_address += bytes;
      host_offset += bytes;
    }
  }
}

// Emits the run of `run` (at least 2) equal Long chunks of `bytes` bytes, none crossing a page,
// from the current addresses, which it advances, when the encoder accepts the run's first and
// last chunk; with false it has emitted nothing and the chunks are to be encoded one by one.
template <SteppingHostPacketEncoder Packet, class Emit>
[[nodiscard]] constexpr bool emit_long_run(std::uint32_t& tile_address, std::uint32_t& host_offset,
                                           std::uint32_t run, std::uint32_t bytes,
                                           const Packet& packet, Emit& emit) {
  const std::uint32_t last = (run - 1) * bytes;
  const auto first_header = packet(tile_address, host_offset, bytes);
  if (!first_header || !packet(tile_address + last, host_offset + last, bytes)) {
    return false;
  }
  step_long_run(tile_address, host_offset, run, bytes, *first_header, packet, emit);
  return true;
}

// Hands `emit` the chunks of `cut` from the given addresses, each with the header `packet`
// gives it, stepping through the runs of Long chunks: for an encoder that refuses no chunk, on
// a transfer whose ends fit. The encoder is held by value, as in the planning loop.
template <EveryChunkEncoder Packet, class Emit>
[[gnu::always_inline]] constexpr void emit_cut_chunks(const HostTransferCut& cut,
                                                      std::uint32_t tile_address,
                                                      std::uint32_t host_offset,
                                                      const Packet packet, Emit& emit) {
  cut.for_each_run([&](std::uint32_t count, std::uint32_t bytes,
                       auto size) __attribute__((always_inline)) {
    HostPacketHeader header = *packet(tile_address, host_offset, bytes);
    if constexpr (size() == HostPacketSize::Short) {
      // Short chunks are encoded one by one.
      for (std::uint32_t i = 0;;) {
        emit(HostTransferChunk{.tile_address = tile_address,
                               .host_offset = host_offset,
                               .bytes = bytes,
                               .header = header});
        tile_address += bytes;
        host_offset += bytes;
        if (++i == count) {
          break;
        }
        header = *packet(tile_address, host_offset, bytes);
      }
    } else {
      step_long_run(tile_address, host_offset, count, bytes, header, packet, emit);
    }
    return true;
  });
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

// Appends the chunks of `cut` to `chunks`, sized once for exactly them and then written in
// place, so that no chunk checks the vector's room.
template <EveryChunkEncoder Packet>
[[gnu::always_inline]] inline void append_cut_chunks(std::vector<HostTransferChunk>& chunks,
                                                     const HostTransferCut& cut,
                                                     std::uint32_t tile_address,
                                                     std::uint32_t host_offset,
                                                     const Packet& packet) {
  const std::size_t kept = chunks.size();
  chunks.resize(kept + cut.count());
  WriteChunksAt write{chunks.data() + kept};
  emit_cut_chunks(cut, tile_address, host_offset, packet, write);
}

// The cut the planning loop walks. A Long size below 64 cuts the chunks before the first Long
// one as any Long size does; that chunk is refused.
[[nodiscard]] constexpr HostTransferCut planning_cut(std::uint32_t host_offset,
                                                     std::uint32_t bytes,
                                                     std::uint32_t long_bytes) {
  return host_transfer_cut(host_offset, bytes, long_bytes != 0 ? long_bytes : 64);
}

// The planning loop with checks: walks the runs of `cut`, the cut of the transfer, encoding each
// chunk and advancing past it with checks, and stops at the first refusal. A run of equal Long
// chunks of a stepping encoder, on a transfer whose ends fit, is stepped through when the
// encoder accepts its first and last chunk.
template <HostPacketEncoder Packet, class Emit>
[[nodiscard]] constexpr std::expected<void, HostPlanError<Packet>> for_each_chunk_by_chunk(
    const HostTransferCut& cut, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t long_max_bytes, const Packet packet, Emit&& emit) {
  // Every address of a transfer whose ends fit in 32 bits does too, so a run can advance
  // without a check per chunk.
  const bool ends_fit = host_transfer_ends_fit(tile_address, host_offset, bytes);
  const bool has_long_size = long_max_bytes >= 64;
  std::expected<void, HostPlanError<Packet>> planned;
  cut.for_each_run([&](std::uint32_t count, std::uint32_t chunk_bytes, auto size) {
    if constexpr (size() == HostPacketSize::Long) {
      if (!has_long_size) {
        planned = std::unexpected(detail::plan_failure<Packet>(
            Refusal(RefusalRule::LongChunkBelow64Bytes, long_max_bytes), std::nullopt));
        return false;
      }
      if constexpr (SteppingHostPacketEncoder<Packet>) {
        if (ends_fit && count >= 2 &&
            detail::emit_long_run(tile_address, host_offset, count, chunk_bytes, packet, emit)) {
          return true;
        }
      }
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      const PlanStop here{
          .tile_address = tile_address, .host_offset = host_offset, .bytes = chunk_bytes};
      const auto header = packet(tile_address, host_offset, chunk_bytes);
      if (!header) {
        planned = std::unexpected(detail::plan_failure<Packet>(header.error(), here));
        return false;
      }
      emit(HostTransferChunk{.tile_address = tile_address,
                             .host_offset = host_offset,
                             .bytes = chunk_bytes,
                             .header = *header});
      const auto next_tile_address = checked_add(tile_address, chunk_bytes);
      const auto next_host_offset = checked_add(host_offset, chunk_bytes);
      if (!next_tile_address || !next_host_offset) {
        const Refusal past =
            next_tile_address ? Refusal(RefusalRule::HostEndPast32Bits, host_offset, chunk_bytes)
                              : Refusal(RefusalRule::TileEndPast32Bits, tile_address, chunk_bytes);
        planned = std::unexpected(detail::plan_failure<Packet>(past, here));
        return false;
      }
      tile_address = *next_tile_address;
      host_offset = *next_host_offset;
    }
    return true;
  });
  return planned;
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
