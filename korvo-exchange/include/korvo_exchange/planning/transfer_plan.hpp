#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/error.hpp"
#include "korvo_exchange/planning/chunk_count.hpp"
#include "korvo_exchange/planning/plan_refusal.hpp"
#include "korvo_exchange/refusal.hpp"

namespace korvo_exchange {

// One packet of a transfer.
struct HostTransferChunk {
  std::uint32_t tile_address = 0;
  std::uint32_t host_offset = 0;
  std::uint32_t bytes = 0;
  HostPacketHeader header{};

  friend constexpr bool operator==(const HostTransferChunk&, const HostTransferChunk&) = default;
};

// The largest `Long` chunk of each direction.
inline constexpr std::uint32_t HOST_TO_TILE_LONG_MAX_BYTES = 1024;
inline constexpr std::uint32_t TILE_TO_HOST_LONG_MAX_BYTES = 256;

// A header encoder of one direction: (chunk tile address, chunk host offset, chunk bytes). The
// encoders of the library say why they refuse (`Refusal`); others give an `ExchangeError`.
template <class F>
concept HostPacketEncoder = std::invocable<const F&, std::uint32_t, std::uint32_t, std::uint32_t> &&
    (std::same_as<std::invoke_result_t<const F&, std::uint32_t, std::uint32_t, std::uint32_t>,
                  std::expected<HostPacketHeader, ExchangeError>> ||
     std::same_as<std::invoke_result_t<const F&, std::uint32_t, std::uint32_t, std::uint32_t>,
                  std::expected<HostPacketHeader, Refusal>>);

// What planning with an encoder fails with: where and why for an encoder that says why, else
// the encoder's error.
template <class F>
using HostPlanError = std::conditional_t<
    std::same_as<std::invoke_result_t<const F&, std::uint32_t, std::uint32_t, std::uint32_t>,
                 std::expected<HostPacketHeader, Refusal>>,
    PlanRefusal, ExchangeError>;

namespace detail {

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

}  // namespace detail

// An encoder that also steps through a run of equal, consecutive Long chunks:
// `next_long(header, bytes)` is the header of the chunk after one with `header`. The planning
// loop encodes the run's first and last chunk and steps through the rest, so the encoder must
// accept every chunk between two that it accepts, and give each the stepped header.
template <class F>
concept SteppingHostPacketEncoder = HostPacketEncoder<F> &&
    requires(const F& f, HostPacketHeader header, std::uint32_t bytes) {
  { f.next_long(header, bytes) } -> std::same_as<HostPacketHeader>;
};

// A stepping encoder whose `next_long` adds the same words to every header (those it gives a
// zero header) says so with `steps_by_adding`: the planning loop then writes a run of its chunks
// with one vector add a chunk.
template <class F>
concept AddingStepEncoder = SteppingHostPacketEncoder<F> && requires {
  requires F::steps_by_adding;
};

// The header encoders of the two directions for one tile. Their steps add to the fields.
struct HostToTileChunkEncoder {
  static constexpr bool steps_by_adding = true;
  std::uint16_t physical_tile = 0;

  [[nodiscard]] constexpr std::expected<HostPacketHeader, Refusal> operator()(
      std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes) const {
    return reasoned::host_to_tile_packet(physical_tile, tile_address, host_offset, bytes);
  }
  // The window check and the Long size class hold between two accepted chunks of a run.
  [[nodiscard]] static constexpr HostPacketHeader next_long(HostPacketHeader header,
                                                            std::uint32_t bytes) {
    return next_host_to_tile_long_packet(header, bytes);
  }
};

struct TileToHostChunkEncoder {
  static constexpr bool steps_by_adding = true;
  std::uint16_t physical_tile = 0;

  // The chunk's tile address is not part of a tile-to-host header.
  [[nodiscard]] constexpr std::expected<HostPacketHeader, Refusal> operator()(
      std::uint32_t /*tile_address*/, std::uint32_t host_offset, std::uint32_t bytes) const {
    return reasoned::tile_to_host_packet(physical_tile, host_offset, bytes);
  }
  [[nodiscard]] static constexpr HostPacketHeader next_long(HostPacketHeader header,
                                                            std::uint32_t bytes) {
    return next_tile_to_host_long_packet(header, bytes);
  }
};

// Header encoders for transfers known to have only encodable chunks (see
// `host_to_tile_chunks_encode` and `tile_to_host_chunks_encode`): they build each chunk's header
// from the tile's route bits, made once, and the chunk's fields without checking them, and never
// fail. The planning loop makes a chunk of 64 bytes or more a Long one and a smaller one a Short
// one. They step through runs as the checked encoders do.
struct EncodableHostToTileChunks {
  static constexpr bool encodes_every_chunk = true;
  static constexpr bool steps_by_adding = true;
  HostPacketHeader route{};

  [[nodiscard]] static constexpr EncodableHostToTileChunks of_tile(std::uint16_t physical_tile) {
    return {.route = detail::host_route(physical_tile)};
  }
  [[nodiscard]] constexpr std::expected<HostPacketHeader, Refusal> operator()(
      std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes) const {
    const HostPacketSize size = bytes >= 64 ? HostPacketSize::Long : HostPacketSize::Short;
    return detail::host_to_tile_header(
        route, (tile_address - HOST_EXCHANGE_WINDOW_BASE) >> 5, size,
        static_cast<std::uint32_t>(detail::host_address_length_field(host_offset, bytes, size)));
  }
  [[nodiscard]] static constexpr HostPacketHeader next_long(HostPacketHeader header,
                                                            std::uint32_t bytes) {
    return HostToTileChunkEncoder::next_long(header, bytes);
  }
};

struct EncodableTileToHostChunks {
  static constexpr bool encodes_every_chunk = true;
  static constexpr bool steps_by_adding = true;
  HostPacketHeader route{};

  [[nodiscard]] static constexpr EncodableTileToHostChunks of_tile(std::uint16_t physical_tile) {
    return {.route = detail::host_route(physical_tile)};
  }
  [[nodiscard]] constexpr std::expected<HostPacketHeader, Refusal> operator()(
      std::uint32_t /*tile_address*/, std::uint32_t host_offset, std::uint32_t bytes) const {
    const HostPacketSize size = bytes >= 64 ? HostPacketSize::Long : HostPacketSize::Short;
    return detail::tile_to_host_header(
        route, size,
        static_cast<std::uint32_t>(detail::host_address_length_field(host_offset, bytes, size)));
  }
  [[nodiscard]] static constexpr HostPacketHeader next_long(HostPacketHeader header,
                                                            std::uint32_t bytes) {
    return TileToHostChunkEncoder::next_long(header, bytes);
  }
};

// An encoder that builds every chunk's header without a check, as the two above: the planning
// loop cuts its transfers in closed form. Its steps add, so that a long run can be written as a
// start and a step.
template <class F>
concept EveryChunkEncoder = AddingStepEncoder<F> && requires {
  requires F::encodes_every_chunk;
};

// A Short header carries host offsets below this one.
inline constexpr std::uint32_t SHORT_HOST_OFFSET_END = 0x20000000;

// Whether every chunk of a transfer that passed its direction's entry check is encodable, so
// that its plan cannot fail; false leaves the question to the checked encoders.
// Host to tile: a tile the header carries, the whole transfer inside the host exchange window,
// a host offset on the 32-byte grid (so every chunk but the last is a multiple of 32 bytes and
// every chunk's tile address stays on the grid), and an end a Short header reaches.
[[nodiscard]] constexpr bool host_to_tile_chunks_encode(std::uint16_t physical_tile,
                                                        std::uint32_t tile_address,
                                                        std::uint32_t host_offset,
                                                        std::uint32_t bytes) {
  return physical_tile <= MAX_HOST_TO_TILE_PHYSICAL_TILE &&
         host_offset % HOST_PACKET_ALIGNMENT == 0 && tile_address >= HOST_EXCHANGE_WINDOW_BASE &&
         tile_address <= HOST_EXCHANGE_WINDOW_END &&
         bytes <= HOST_EXCHANGE_WINDOW_END - tile_address && host_offset <= SHORT_HOST_OFFSET_END &&
         bytes <= SHORT_HOST_OFFSET_END - host_offset;
}
// Tile to host: a tile the header carries, and an end a Short header reaches.
[[nodiscard]] constexpr bool tile_to_host_chunks_encode(std::uint16_t physical_tile,
                                                        std::uint32_t host_offset,
                                                        std::uint32_t bytes) {
  return physical_tile <= MAX_HOST_PHYSICAL_TILE && host_offset <= SHORT_HOST_OFFSET_END &&
         bytes <= SHORT_HOST_OFFSET_END - host_offset;
}

// Cuts a transfer into chunks that each fit one packet and never cross a host page, in order.
[[nodiscard]] std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_host_to_tile(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes);
[[nodiscard]] std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_tile_to_host(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes);

// The same plans appended to `chunks`, which keeps its memory from one plan to the next. On
// failure `chunks` is left as it was (its capacity may have grown).
[[nodiscard]] std::expected<void, ExchangeError> plan_host_to_tile(
    std::vector<HostTransferChunk>& chunks, std::uint16_t physical_tile,
    std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes);
[[nodiscard]] std::expected<void, ExchangeError> plan_tile_to_host(
    std::vector<HostTransferChunk>& chunks, std::uint16_t physical_tile,
    std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes);

// Whether `plan_tile_to_host` succeeds, with its error, for callers that keep no chunk.
[[nodiscard]] std::expected<void, ExchangeError> check_tile_to_host_plan(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes);

// The packet words a tile-to-host program sends: every chunk's header, the closing zero-byte read
// header aimed at `dummy_tile_address`, and with `include_xreq` the xreq pair 2, 0.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, ExchangeError> tile_to_host_packet_words(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t dummy_tile_address, bool include_xreq);

// The same words appended to `words`; on failure `words` is left as it was.
[[nodiscard]] std::expected<void, ExchangeError> tile_to_host_packet_words(
    std::vector<std::uint32_t>& words, std::uint16_t physical_tile, std::uint32_t tile_address,
    std::uint32_t host_offset, std::uint32_t bytes, std::uint32_t dummy_tile_address,
    bool include_xreq);

// The packet words of a planned transfer: each chunk's header, then the closing header, then
// with `include_xreq` the xreq pair. It cannot fail: `close` is the closing header already made.
void append_tile_to_host_packet_words(std::vector<std::uint32_t>& words,
                                      std::span<const HostTransferChunk> chunks,
                                      HostPacketHeader close, bool include_xreq);

namespace detail {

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

}  // namespace detail

// A transfer whose end in tile or host memory passes 0xFFFFFFFF fails when its last chunk is
// advanced past, and the direction encoders fail with nothing but `HostPacket`; refusing it
// before the first chunk gives the same result without building millions of chunks first.
[[nodiscard]] constexpr bool host_transfer_ends_fit(std::uint32_t tile_address,
                                                    std::uint32_t host_offset,
                                                    std::uint32_t bytes) {
  return checked_add(tile_address, bytes) && checked_add(host_offset, bytes);
}

// The bytes of the chunk at `host_offset` with `remaining` bytes to go: a Long chunk of up to
// `long_bytes` (a multiple of 64, not 0) from the 64-byte grid when 64 bytes or more are left in
// the page and the transfer, else a Short one with the rest when at most 60 are left, else a
// 32-byte Short chunk.
[[nodiscard]] constexpr std::uint32_t host_chunk_bytes(std::uint32_t host_offset,
                                                       std::uint32_t remaining,
                                                       std::uint32_t long_bytes) {
  const std::uint32_t page_bytes = HOST_PAGE_BYTES - (host_offset & (HOST_PAGE_BYTES - 1));
  const std::uint32_t available = remaining < page_bytes ? remaining : page_bytes;
  if ((host_offset & 63) == 0 && available >= 64) {
    return (available < long_bytes ? available : long_bytes) & ~std::uint32_t{63};
  }
  return available <= 60 ? available : HOST_PACKET_ALIGNMENT;
}

namespace detail {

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

}  // namespace detail

// The planning loop both directions share: hands `emit` every chunk in transfer order, each
// with the header `packet` gives it, and stops at the first failure (whatever was emitted is
// then to be dropped). A Long chunk holds at most `long_max_bytes` rounded down to a multiple
// of 64. The encoder is held by value, so that the tile it holds stays in a register, and the
// loop is inlined where it is called, so that what `emit` holds does too.
template <HostPacketEncoder Packet, class Emit>
[[nodiscard, gnu::always_inline]] constexpr std::expected<void, HostPlanError<Packet>>
for_each_host_transfer_chunk(std::uint32_t tile_address, std::uint32_t host_offset,
                             std::uint32_t bytes, std::uint32_t long_max_bytes, const Packet packet,
                             Emit&& emit) {
  if constexpr (EveryChunkEncoder<Packet>) {
    if (const auto shape = detail::host_transfer_shape(tile_address, host_offset, bytes,
                                                       long_max_bytes & ~std::uint32_t{63})) {
      shape->emit_chunks(tile_address, host_offset, packet, emit);
      return {};
    }
  }
  return detail::for_each_chunk_by_chunk(tile_address, host_offset, bytes, long_max_bytes, packet,
                                         emit);
}

namespace detail {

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

}  // namespace detail

// Appends the chunks of `for_each_host_transfer_chunk` to `chunks`, sized once for the number of
// chunks a successful plan has; on failure `chunks` is cut back to what it held.
template <HostPacketEncoder Packet>
[[nodiscard]] std::expected<void, HostPlanError<Packet>> append_host_transfer_plan(
    std::vector<HostTransferChunk>& chunks, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t long_max_bytes, const Packet& packet) {
  const std::size_t kept = chunks.size();
  const std::uint32_t long_bytes = long_max_bytes & ~std::uint32_t{63};
  if constexpr (EveryChunkEncoder<Packet>) {
    if (const auto shape =
            detail::host_transfer_shape(tile_address, host_offset, bytes, long_bytes)) {
      detail::append_shaped_chunks(chunks, *shape, tile_address, host_offset, packet);
      return {};
    }
  }
  const std::size_t count = long_bytes != 0 && checked_add(host_offset, bytes)
                                ? host_transfer_chunk_count(host_offset, bytes, long_bytes)
                                : 0;
  // Sized at the first chunk the encoder accepts, so that a transfer refused at its first chunk
  // costs no memory however long it is.
  const auto planned = detail::for_each_chunk_by_chunk(
      tile_address, host_offset, bytes, long_max_bytes, packet,
      detail::AppendOnceSized{.chunks = chunks, .kept = kept, .count = count});
  if (!planned) {
    chunks.resize(kept);
    return planned;
  }
  return {};
}

// The plan of a transfer in a vector of its own.
template <HostPacketEncoder Packet>
[[nodiscard]] std::expected<std::vector<HostTransferChunk>, HostPlanError<Packet>>
plan_host_transfer(
    std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes,
    std::uint32_t long_max_bytes, const Packet& packet) {
  std::vector<HostTransferChunk> chunks;
  if (auto planned =
          append_host_transfer_plan(chunks, tile_address, host_offset, bytes, long_max_bytes, packet);
      !planned) {
    return std::unexpected(planned.error());
  }
  return chunks;
}

namespace reasoned {

// What each direction asks of a transfer before it is cut into chunks: some bytes, whole words,
// a tile address on the direction's grid, and ends within 32 bits.
[[nodiscard]] constexpr std::expected<void, Refusal> check_host_transfer(
    std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes,
    std::uint32_t tile_alignment) {
  if (bytes == 0) {
    return std::unexpected(Refusal(RefusalRule::TransferOfNoBytes));
  }
  if (bytes % 4 != 0) {
    return std::unexpected(Refusal(RefusalRule::BytesOffWordGrid, bytes));
  }
  if (tile_address % tile_alignment != 0) {
    return std::unexpected(Refusal(RefusalRule::TileAddressOffGrid, tile_address, tile_alignment));
  }
  if (host_offset % 4 != 0) {
    return std::unexpected(Refusal(RefusalRule::HostOffsetOffWordGrid, host_offset));
  }
  if (!checked_add(tile_address, bytes)) {
    return std::unexpected(Refusal(RefusalRule::TileEndPast32Bits, tile_address, bytes));
  }
  if (!checked_add(host_offset, bytes)) {
    return std::unexpected(Refusal(RefusalRule::HostEndPast32Bits, host_offset, bytes));
  }
  return {};
}

// The grid of each direction's tile address.
inline constexpr std::uint32_t HOST_TO_TILE_TILE_ALIGNMENT = HOST_PACKET_ALIGNMENT;
inline constexpr std::uint32_t TILE_TO_HOST_TILE_ALIGNMENT = 4;

// The chunks that `plan_host_to_tile` and `plan_tile_to_host` return, handed to `emit` one by
// one without building a plan, for callers that keep only part of each chunk or none. Inlined
// where they are called, as the planning loop is.
template <class Emit>
[[nodiscard, gnu::always_inline]] constexpr std::expected<void, PlanRefusal>
for_each_host_to_tile_chunk(std::uint16_t physical_tile, std::uint32_t tile_address,
                            std::uint32_t host_offset, std::uint32_t bytes, Emit&& emit) {
  if (auto valid =
          check_host_transfer(tile_address, host_offset, bytes, HOST_TO_TILE_TILE_ALIGNMENT);
      !valid) {
    return std::unexpected(PlanRefusal{.refusal = valid.error()});
  }
  if (host_to_tile_chunks_encode(physical_tile, tile_address, host_offset, bytes)) {
    return for_each_host_transfer_chunk(tile_address, host_offset, bytes, HOST_TO_TILE_LONG_MAX_BYTES,
                                        EncodableHostToTileChunks::of_tile(physical_tile), emit);
  }
  return for_each_host_transfer_chunk(tile_address, host_offset, bytes, HOST_TO_TILE_LONG_MAX_BYTES,
                                      HostToTileChunkEncoder{.physical_tile = physical_tile}, emit);
}
template <class Emit>
[[nodiscard, gnu::always_inline]] constexpr std::expected<void, PlanRefusal>
for_each_tile_to_host_chunk(std::uint16_t physical_tile, std::uint32_t tile_address,
                            std::uint32_t host_offset, std::uint32_t bytes, Emit&& emit) {
  if (auto valid =
          check_host_transfer(tile_address, host_offset, bytes, TILE_TO_HOST_TILE_ALIGNMENT);
      !valid) {
    return std::unexpected(PlanRefusal{.refusal = valid.error()});
  }
  if (tile_to_host_chunks_encode(physical_tile, host_offset, bytes)) {
    return for_each_host_transfer_chunk(tile_address, host_offset, bytes, TILE_TO_HOST_LONG_MAX_BYTES,
                                        EncodableTileToHostChunks::of_tile(physical_tile), emit);
  }
  return for_each_host_transfer_chunk(tile_address, host_offset, bytes, TILE_TO_HOST_LONG_MAX_BYTES,
                                      TileToHostChunkEncoder{.physical_tile = physical_tile}, emit);
}

// The planners, and the packet words of a tile-to-host program, saying where and why they refuse.
[[nodiscard]] std::expected<std::vector<HostTransferChunk>, PlanRefusal> plan_host_to_tile(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes);
[[nodiscard]] std::expected<std::vector<HostTransferChunk>, PlanRefusal> plan_tile_to_host(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes);
[[nodiscard]] std::expected<void, PlanRefusal> plan_host_to_tile(
    std::vector<HostTransferChunk>& chunks, std::uint16_t physical_tile,
    std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes);
[[nodiscard]] std::expected<void, PlanRefusal> plan_tile_to_host(
    std::vector<HostTransferChunk>& chunks, std::uint16_t physical_tile,
    std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes);
[[nodiscard]] std::expected<void, PlanRefusal> tile_to_host_packet_words(
    std::vector<std::uint32_t>& words, std::uint16_t physical_tile, std::uint32_t tile_address,
    std::uint32_t host_offset, std::uint32_t bytes, std::uint32_t dummy_tile_address,
    bool include_xreq);

}  // namespace reasoned

// Whether each direction's planner accepts a transfer before cutting it into chunks.
[[nodiscard]] constexpr bool host_to_tile_transfer_is_valid(std::uint32_t tile_address,
                                                            std::uint32_t host_offset,
                                                            std::uint32_t bytes) {
  return reasoned::check_host_transfer(tile_address, host_offset, bytes,
                                       reasoned::HOST_TO_TILE_TILE_ALIGNMENT)
      .has_value();
}
[[nodiscard]] constexpr bool tile_to_host_transfer_is_valid(std::uint32_t tile_address,
                                                            std::uint32_t host_offset,
                                                            std::uint32_t bytes) {
  return reasoned::check_host_transfer(tile_address, host_offset, bytes,
                                       reasoned::TILE_TO_HOST_TILE_ALIGNMENT)
      .has_value();
}

// The chunks that `plan_host_to_tile` and `plan_tile_to_host` return, handed to `emit` one by
// one; their error is the planners'.
template <class Emit>
[[nodiscard, gnu::always_inline]] constexpr std::expected<void, ExchangeError>
for_each_host_to_tile_chunk(std::uint16_t physical_tile, std::uint32_t tile_address,
                            std::uint32_t host_offset, std::uint32_t bytes, Emit&& emit) {
  return without_reason(reasoned::for_each_host_to_tile_chunk(physical_tile, tile_address, host_offset, bytes,
                                               std::forward<Emit>(emit)));
}
template <class Emit>
[[nodiscard, gnu::always_inline]] constexpr std::expected<void, ExchangeError>
for_each_tile_to_host_chunk(std::uint16_t physical_tile, std::uint32_t tile_address,
                            std::uint32_t host_offset, std::uint32_t bytes, Emit&& emit) {
  return without_reason(reasoned::for_each_tile_to_host_chunk(physical_tile, tile_address, host_offset, bytes,
                                               std::forward<Emit>(emit)));
}

}  // namespace korvo_exchange
