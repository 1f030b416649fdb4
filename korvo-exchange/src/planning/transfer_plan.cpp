/*
 * Turns a host transfer into a list of encoded chunks, in either direction. Each planning function
 * ends in append_plan, which writes the cut of a plain transfer directly and hands any other
 * transfer to a checked path that can refuse it. The forms that take a list append to it, and the
 * forms that return one wrap them through in_new_vector. The reasoned forms keep the PlanRefusal,
 * while the others reduce it to an ExchangeError with without_reason. No state is kept between
 * calls.
 */
#include "korvo_exchange/planning/transfer_plan.hpp"

#include "in_new_vector.hpp"

namespace korvo_exchange {

namespace {

// What each direction plans with: its encoders, the grid of its tile address, its largest Long
// chunk, and which of its transfers are plain.
template <class EncodableChunks, class CheckedChunks, std::uint32_t TileAlignment,
          std::uint32_t LongMaxBytes, auto IsPlain>
struct DirectionPlan {
  using Encodable = EncodableChunks;
  using Checked = CheckedChunks;
  // Read only on the checked path; the plain path relies on is_plain to have covered the tile
  // address.
  static constexpr std::uint32_t tile_alignment = TileAlignment;
  // Both paths cut with this same limit, so whether a transfer is plain does not change the chunk
  // size asked for.
  static constexpr std::uint32_t long_max_bytes = LongMaxBytes;
  // The predicate itself, held as a value and called with the tile, tile address, host offset and
  // byte count.
  static constexpr auto is_plain = IsPlain;
};

using HostToTilePlan =
    DirectionPlan<EncodableHostToTileChunks, HostToTileChunkEncoder,
                  reasoned::HOST_TO_TILE_TILE_ALIGNMENT, HOST_TO_TILE_LONG_MAX_BYTES,
                  host_to_tile_transfer_is_plain>;
using TileToHostPlan =
    DirectionPlan<EncodableTileToHostChunks, TileToHostChunkEncoder,
                  reasoned::TILE_TO_HOST_TILE_ALIGNMENT, TILE_TO_HOST_LONG_MAX_BYTES,
                  tile_to_host_transfer_is_plain>;

// The plan of a transfer that does not encode in closed form: its entry check's refusal, or its
// chunks cut and checked one by one. Kept out of line, so that the closed form stays small.
template <class Direction>
[[gnu::noinline]] std::expected<void, PlanRefusal> append_checked_plan(
    std::vector<HostTransferChunk>& chunks, std::uint16_t physical_tile, std::uint32_t tile_address,
    std::uint32_t host_offset, std::uint32_t bytes) {
  // The check runs before the list is touched, so a transfer refused here leaves the caller's
  // chunks as they were.
  if (auto valid = reasoned::check_host_transfer(tile_address, host_offset, bytes,
                                                 Direction::tile_alignment);
      !valid) {
    return std::unexpected(PlanRefusal{.refusal = valid.error()});
  }
  // The entry check is not given the physical tile. The tile travels in the encoder instead, so a
  // bad one can be refused only from this call on.
  return append_host_transfer_plan(chunks, tile_address, host_offset, bytes,
                                   Direction::long_max_bytes,
                                   typename Direction::Checked{.physical_tile = physical_tile});
}

// The plan of a transfer in one direction: its cut written without checks when it is plain,
// else checked.
template <class Direction>
[[gnu::always_inline]] inline std::expected<void, PlanRefusal> append_plan(
    std::vector<HostTransferChunk>& chunks, std::uint16_t physical_tile, std::uint32_t tile_address,
    std::uint32_t host_offset, std::uint32_t bytes) {
  // Nothing after this test looks at the values again, so the predicate must be false for whatever
  // the checked path would refuse. Host offset 0xffffffc0 with 128 bytes is such a case: its end,
  // 0x100000040, does not fit 32 bits.
  if (Direction::is_plain(physical_tile, tile_address, host_offset, bytes)) {
    // The cut depends on the host offset and the byte count alone; the tile address and the tile's
    // encoder join it only as the chunks are written.
    detail::append_cut_chunks(
        chunks, host_transfer_cut(host_offset, bytes, Direction::long_max_bytes), tile_address,
        host_offset, Direction::Encodable::of_tile(physical_tile));
    return {};
  }
  // Nothing has been appended at this point, so the checked path starts from the caller's list
  // unchanged.
  return append_checked_plan<Direction>(chunks, physical_tile, tile_address, host_offset, bytes);
}

}  // namespace

namespace reasoned {

std::expected<void, PlanRefusal> plan_host_to_tile(std::vector<HostTransferChunk>& chunks,
                                                   std::uint16_t physical_tile,
                                                   std::uint32_t tile_address,
                                                   std::uint32_t host_offset,
                                                   std::uint32_t bytes) {
  return append_plan<HostToTilePlan>(chunks, physical_tile, tile_address, host_offset, bytes);
}

std::expected<void, PlanRefusal> plan_tile_to_host(std::vector<HostTransferChunk>& chunks,
                                                   std::uint16_t physical_tile,
                                                   std::uint32_t tile_address,
                                                   std::uint32_t host_offset,
                                                   std::uint32_t bytes) {
  return append_plan<TileToHostPlan>(chunks, physical_tile, tile_address, host_offset, bytes);
}

// On a refusal in_new_vector replaces the list with the error, so a partly filled plan never
// reaches the caller.
std::expected<std::vector<HostTransferChunk>, PlanRefusal> plan_host_to_tile(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  return detail::in_new_vector<HostTransferChunk>([&](std::vector<HostTransferChunk>& chunks) {
    // The leading list argument selects the append form. The qualifier matters too: without it,
    // lookup through the argument's types could also find the korvo_exchange function with the
    // same parameters and make the call ambiguous.
    return reasoned::plan_host_to_tile(chunks, physical_tile, tile_address, host_offset, bytes);
  });
}

std::expected<std::vector<HostTransferChunk>, PlanRefusal> plan_tile_to_host(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  return detail::in_new_vector<HostTransferChunk>([&](std::vector<HostTransferChunk>& chunks) {
    return reasoned::plan_tile_to_host(chunks, physical_tile, tile_address, host_offset, bytes);
  });
}

}  // namespace reasoned

std::expected<void, ExchangeError> plan_host_to_tile(std::vector<HostTransferChunk>& chunks,
                                                     std::uint16_t physical_tile,
                                                     std::uint32_t tile_address,
                                                     std::uint32_t host_offset,
                                                     std::uint32_t bytes) {
  // Calls append_plan directly, just as the reasoned form does, so both accept and refuse the same
  // transfers and differ only in the error they carry.
  return without_reason(
      append_plan<HostToTilePlan>(chunks, physical_tile, tile_address, host_offset, bytes));
}

std::expected<void, ExchangeError> plan_tile_to_host(std::vector<HostTransferChunk>& chunks,
                                                     std::uint16_t physical_tile,
                                                     std::uint32_t tile_address,
                                                     std::uint32_t host_offset,
                                                     std::uint32_t bytes) {
  return without_reason(
      append_plan<TileToHostPlan>(chunks, physical_tile, tile_address, host_offset, bytes));
}

std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_host_to_tile(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  return detail::in_new_vector<HostTransferChunk>([&](std::vector<HostTransferChunk>& chunks) {
    // The reason is dropped inside the lambda because in_new_vector takes its error type from what
    // the lambda returns; here that makes it ExchangeError.
    return without_reason(
        append_plan<HostToTilePlan>(chunks, physical_tile, tile_address, host_offset, bytes));
  });
}

std::expected<std::vector<HostTransferChunk>, ExchangeError> plan_tile_to_host(
    std::uint16_t physical_tile, std::uint32_t tile_address, std::uint32_t host_offset,
    std::uint32_t bytes) {
  return detail::in_new_vector<HostTransferChunk>([&](std::vector<HostTransferChunk>& chunks) {
    return without_reason(
        append_plan<TileToHostPlan>(chunks, physical_tile, tile_address, host_offset, bytes));
  });
}

// The plan of a plain transfer succeeds; only the others are planned chunk by chunk.
std::expected<void, ExchangeError> check_tile_to_host_plan(std::uint16_t physical_tile,
                                                           std::uint32_t tile_address,
                                                           std::uint32_t host_offset,
                                                           std::uint32_t bytes) {
  // This is the predicate that TileToHostPlan carries, so the answer agrees with plan_tile_to_host
  // only while both use the same one.
  if (tile_to_host_transfer_is_plain(physical_tile, tile_address, host_offset, bytes)) {
    return {};
  }
  // The visitor ignores its chunks: the walk is made for its result alone, and no list of chunks
  // is built here.
  return for_each_tile_to_host_chunk(physical_tile, tile_address, host_offset, bytes,
                                     [](const HostTransferChunk&) {});
}

}  // namespace korvo_exchange
