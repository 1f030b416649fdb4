/*
 * Finds tile memory for the packets of host exchange programs and assembles the programs at the
 * addresses found. A HostPacketAreas gathers, tile by tile, the byte ranges that the graph's host
 * slices and the command word take, then searches the gaps between them. It does not record what
 * it hands out, so the same request on the same tile gets the same address again.
 * place_host_program asks for an address by an estimated size, assembles the program, and asks
 * anew if the packets came out at another size.
 */
#include "korvo_runtime/programs/host_packet_areas.hpp"

#include <algorithm>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/planning/host_transfer_cut.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_exchange/programs/command_read_program.hpp"
#include "korvo_exchange/programs/tile_program.hpp"

namespace korvo_runtime {
namespace {

using korvo_exchange::PACKET_PAIR_BYTES;

// Rounds up by division, so `alignment` may be any number but zero: 13 aligned to 8 gives 20 / 8 *
// 8 = 16, and 16 stays 16.
std::uint64_t align_to(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

// A first guess from the transfer alone; place_host_program compares it with the assembled packets
// and corrects it.
std::uint64_t host_packet_area_bytes(const HostTransfer& transfer, HostProgramRole role) {
  if (transfer.direction != HostDirection::ToHost) {
    // The pair 1, 0, two unsent words and the request header; or one of the two pairs.
    return role == HostProgramRole::Complete ? 3 * PACKET_PAIR_BYTES : PACKET_PAIR_BYTES;
  }
  // Chunks are counted only when the ends of the transfer fit; otherwise the count is 0 and the
  // size covers the last pairs alone. With 3 chunks a source gets 4 pairs, another role 5.
  const std::uint64_t chunks =
      korvo_exchange::host_transfer_ends_fit(transfer.tile_address, transfer.host_offset,
                                             transfer.bytes)
          ? korvo_exchange::host_transfer_chunk_count(transfer.host_offset, transfer.bytes,
                                                      korvo_exchange::TILE_TO_HOST_LONG_MAX_BYTES)
          : 0;
  // The chunk headers and the closing header, then the xreq pair but in the source.
  return PACKET_PAIR_BYTES * (chunks + (role == HostProgramRole::Source ? 1 : 2));
}

// The merge comes last, once all three sources are in, because first_fit passes over each tile's
// ranges once and only moves forward.
HostPacketAreas::HostPacketAreas(const ExecutableGraph& graph, const HostLayout& layout) {
  detail::add_slice_ranges(taken_, graph.host_inputs);
  detail::add_slice_ranges(taken_, graph.host_outputs);
  detail::add_command_word_ranges(taken_, layout);
  detail::merge_ranges(taken_);
}

// Lowest aligned address from `from` with `bytes` free below `limit`. With [0, 16) and [20, 40)
// taken, 8 bytes aligned to 8 move from 0 to 16, where the gap of 4 is too small, and land at 40.
std::optional<std::uint64_t> HostPacketAreas::first_fit(std::uint32_t tile, std::uint64_t from,
                                                        std::uint64_t limit, std::uint64_t bytes,
                                                        std::uint64_t alignment) const {
  std::uint64_t candidate = align_to(from, alignment);
  if (const auto found = taken_.find(tile); found != taken_.end()) {
    for (const auto& [start, end] : found->second) {
      if (end <= candidate) {
        continue;
      }
      // The order of the tests matters: the subtraction is unsigned, so a range that starts below
      // the candidate would otherwise look like a huge gap.
      if (start >= candidate && start - candidate >= bytes) {
        break;
      }
      candidate = align_to(end, alignment);
      if (candidate >= limit) {
        return std::nullopt;
      }
    }
  }
  // Reached from a gap, from the end of the ranges, or for a tile with none, so the limit is
  // checked here for all three; the first test keeps the subtraction from wrapping.
  if (candidate > limit || limit - candidate < bytes) {
    return std::nullopt;
  }
  return candidate;
}

std::optional<std::uint32_t> HostPacketAreas::packet_address(std::uint32_t tile,
                                                             std::uint64_t bytes) const {
  return first_fit(tile, 0, HOST_PROGRAM_REACH_BYTES, bytes, PACKET_PAIR_BYTES)
      .and_then([](std::uint64_t address) {
        return korvo_exchange::checked_narrow<std::uint32_t>(address);
      });
}

// Falls back to the base of the window when no aligned gap is left, so callers have no refusal to
// handle.
std::uint32_t HostPacketAreas::zero_read_address(std::uint32_t tile) const {
  return first_fit(tile, korvo_exchange::HOST_EXCHANGE_WINDOW_BASE,
                   korvo_exchange::HOST_EXCHANGE_WINDOW_END, korvo_exchange::HOST_PACKET_ALIGNMENT,
                   korvo_exchange::HOST_PACKET_ALIGNMENT)
      .and_then([](std::uint64_t address) {
        return korvo_exchange::checked_narrow<std::uint32_t>(address);
      })
      .value_or(korvo_exchange::HOST_EXCHANGE_WINDOW_BASE);
}

// Flipping the lowest bit pairs tile 6 with 7 and 7 with 6, so a coordinator is never the
// transfer's own tile. A command read stays one program even when a split is asked for.
HostProgramParts host_program_parts(const HostTransfer& transfer, bool split) {
  const std::uint32_t tile = transfer.physical_tile;
  if (!split || transfer.direction == HostDirection::CommandRead) {
    return {.parts = {{{HostProgramRole::Complete, tile}}}, .count = 1};
  }
  // Any other tile serves as the coordinator; the neighbour keeps it near.
  return {.parts = {{{HostProgramRole::Coordinator, tile ^ 1u}, {HostProgramRole::Source, tile}}},
          .count = 2};
}

// A refusal carries `packet_bytes` when no address was found and `error` when assembling failed;
// the session's message relies on one of the two being there.
std::expected<PlacedHostProgram, HostProgramRefusal> place_host_program(
    const HostTransfer& transfer, HostProgramPart part, std::uint32_t zero_read_address,
    const HostPacketAddresses& addresses) {
  const auto assemble = [&](std::uint32_t packet_address) {
    return assemble_host_program(transfer, part.role, packet_address, transfer.tile_address,
                                 zero_read_address);
  };
  const auto address_for = [&](std::uint64_t bytes)
      -> std::expected<std::uint32_t, HostProgramRefusal> {
    const auto address = addresses(HostPacketRequest{transfer, part, bytes});
    if (!address) {
      return std::unexpected(HostProgramRefusal{.packet_bytes = bytes});
    }
    return *address;
  };
  const std::uint64_t guess = host_packet_area_bytes(transfer, part.role);
  auto packet_address = address_for(guess);
  if (!packet_address) {
    return std::unexpected(packet_address.error());
  }
  auto program = assemble(*packet_address);
  // The area must match the packets' real size, counted in words of 4 bytes. The second address
  // may differ from the first, so the program is assembled again for it; a failed assembly is not
  // retried.
  if (program && program->packet_words.size() * 4 != guess) {
    packet_address = address_for(program->packet_words.size() * 4);
    if (!packet_address) {
      return std::unexpected(packet_address.error());
    }
    program = assemble(*packet_address);
  }
  if (!program) {
    return std::unexpected(HostProgramRefusal{.error = program.error()});
  }
  return PlacedHostProgram{
      .part = part, .packet_address = *packet_address, .program = std::move(*program)};
}

}  // namespace korvo_runtime
