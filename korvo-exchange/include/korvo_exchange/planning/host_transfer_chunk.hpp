#pragma once

// A transfer's chunks: the chunk record, the Long sizes of each direction, the header encoders
// the planning loop calls, and which transfers have only encodable chunks.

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
[[nodiscard, gnu::always_inline]] constexpr bool host_to_tile_chunks_encode(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  // Each end as one sum in 64 bits, and the tests joined without a branch, so that a caller's
  // loop keeps every value in a register. A tile address below the window wraps far above it.
  const std::uint64_t window_end = std::uint64_t{tile_address - HOST_EXCHANGE_WINDOW_BASE} + bytes;
  const std::uint64_t host_end = std::uint64_t{host_offset} + bytes;
  return (physical_tile <= MAX_HOST_TO_TILE_PHYSICAL_TILE) &
         (host_offset % HOST_PACKET_ALIGNMENT == 0) &
         (window_end <= HOST_EXCHANGE_WINDOW_END - HOST_EXCHANGE_WINDOW_BASE) &
         (host_end <= SHORT_HOST_OFFSET_END);
}
// Tile to host: a tile the header carries, and an end a Short header reaches.
[[nodiscard, gnu::always_inline]] constexpr bool tile_to_host_chunks_encode(
    std::uint16_t physical_tile, std::uint32_t host_offset, std::uint32_t bytes) {
  return (physical_tile <= MAX_HOST_PHYSICAL_TILE) &
         (std::uint64_t{host_offset} + bytes <= SHORT_HOST_OFFSET_END);
}

// A transfer whose end in tile or host memory passes 0xFFFFFFFF fails when its last chunk is
// advanced past, and the direction encoders fail with nothing but `HostPacket`; refusing it
// before the first chunk gives the same result without building millions of chunks first.
[[nodiscard]] constexpr bool host_transfer_ends_fit(std::uint32_t tile_address,
                                                    std::uint32_t host_offset,
                                                    std::uint32_t bytes) {
  return checked_add(tile_address, bytes) && checked_add(host_offset, bytes);
}

}  // namespace korvo_exchange
