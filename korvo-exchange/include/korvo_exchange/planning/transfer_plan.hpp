#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/error.hpp"
#include "korvo_exchange/planning/detail/chunk_planning.hpp"
#include "korvo_exchange/planning/host_transfer_chunk.hpp"
#include "korvo_exchange/planning/host_transfer_cut.hpp"
#include "korvo_exchange/planning/plan_refusal.hpp"
#include "korvo_exchange/refusal.hpp"

namespace korvo_exchange {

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
  const std::uint32_t long_bytes = long_max_bytes & ~std::uint32_t{63};
  const HostTransferCut cut = detail::planning_cut(host_offset, bytes, long_bytes);
  if constexpr (EveryChunkEncoder<Packet>) {
    if (long_bytes != 0 && host_transfer_ends_fit(tile_address, host_offset, bytes)) {
      detail::emit_cut_chunks(cut, tile_address, host_offset, packet, emit);
      return {};
    }
  }
  return detail::for_each_chunk_by_chunk(cut, tile_address, host_offset, bytes, long_max_bytes,
                                         packet, emit);
}

// Appends the chunks of `for_each_host_transfer_chunk` to `chunks`, sized once for the number of
// chunks a successful plan has; on failure `chunks` is cut back to what it held.
template <HostPacketEncoder Packet>
[[nodiscard]] std::expected<void, HostPlanError<Packet>> append_host_transfer_plan(
    std::vector<HostTransferChunk>& chunks, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes, std::uint32_t long_max_bytes, const Packet& packet) {
  const std::size_t kept = chunks.size();
  const std::uint32_t long_bytes = long_max_bytes & ~std::uint32_t{63};
  const HostTransferCut cut = detail::planning_cut(host_offset, bytes, long_bytes);
  const bool ends_fit = host_transfer_ends_fit(tile_address, host_offset, bytes);
  if constexpr (EveryChunkEncoder<Packet>) {
    if (long_bytes != 0 && ends_fit) {
      detail::append_cut_chunks(chunks, cut, tile_address, host_offset, packet);
      return {};
    }
  }
  // Sized at the first chunk the encoder accepts, so that a transfer refused at its first chunk
  // costs no memory however long it is; one whose end passes 32 bits fails, and is not sized.
  const auto planned = detail::for_each_chunk_by_chunk(
      cut, tile_address, host_offset, bytes, long_max_bytes, packet,
      detail::AppendOnceSized{.chunks = chunks, .kept = kept, .count = ends_fit ? cut.count() : 0});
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

// Whether a transfer is plain in its direction: its planner accepts it and every chunk of its
// cut encodes, so that its plan cannot fail and is written without a check per chunk. Every
// fast path for such transfers takes this test. It is `..._transfer_is_valid` and
// `..._chunks_encode` in one test without a branch, where the chunk test already bounds the
// host end, and host to tile the tile end.
[[nodiscard, gnu::always_inline]] constexpr bool host_to_tile_transfer_is_plain(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  const bool chunks_encode =
      host_to_tile_chunks_encode(physical_tile, tile_address, host_offset, bytes);
  return (bytes != 0) & ((bytes & 3) == 0) &
         (tile_address % reasoned::HOST_TO_TILE_TILE_ALIGNMENT == 0) & chunks_encode;
}
[[nodiscard, gnu::always_inline]] constexpr bool tile_to_host_transfer_is_plain(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  const bool tile_end_fits = checked_add(tile_address, bytes).has_value();
  const bool chunks_encode = tile_to_host_chunks_encode(physical_tile, host_offset, bytes);
  return (bytes != 0) & (((bytes | host_offset) & 3) == 0) &
         (tile_address % reasoned::TILE_TO_HOST_TILE_ALIGNMENT == 0) & tile_end_fits &
         chunks_encode;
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
