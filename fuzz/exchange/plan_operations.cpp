// The two planners and the packet words of a tile-to-host program.

#include <cstdint>

#include "exchange_operations.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "operands.hpp"
#include "plan_rules.hpp"
#include "program_rules.hpp"
#include "require.hpp"

namespace korvo_fuzz {
namespace {

namespace kx = korvo_exchange;

// Both directions share this body; they differ in the planner called, the tile address alignment
// and the rules applied to the plan.
void fuzz_plan(FuzzInput& in, PlanDirection direction) {
  const std::uint16_t tile = draw_physical_tile(in);
  const std::uint32_t tile_address = draw_tile_address(in);
  const std::uint32_t host_offset = draw_host_offset(in);
  const std::uint32_t bytes = draw_bytes(in);
  const bool to_tile = direction == PlanDirection::HostToTile;
  const auto plan = to_tile ? kx::plan_host_to_tile(tile, tile_address, host_offset, bytes)
                            : kx::plan_tile_to_host(tile, tile_address, host_offset, bytes);
  // The tile side moves in 32-byte steps towards the tile and in 4-byte steps towards the host.
  // Address 0x50010 is therefore refused for host-to-tile but passes this test for tile-to-host.
  const bool refused_at_entry = bytes == 0 || bytes % 4 != 0 || host_offset % 4 != 0 ||
                                tile_address % (to_tile ? 32 : 4) != 0;
  // A refusal is accepted even when the entry conditions hold, since a planner may have further
  // reasons; only the form of its error is checked.
  if (!plan) {
    require_host_packet_error(plan.error());
    return;
  }
  require(!refused_at_entry, "a transfer of no bytes or off its alignment is refused");
  require_plan_rules(direction, tile, tile_address, host_offset, bytes, *plan);
}

}  // namespace

void fuzz_plan_host_to_tile(FuzzInput& in) {
  fuzz_plan(in, PlanDirection::HostToTile);
}

void fuzz_plan_tile_to_host(FuzzInput& in) {
  fuzz_plan(in, PlanDirection::TileToHost);
}

void fuzz_tile_to_host_packet_words(FuzzInput& in) {
  const std::uint16_t tile = draw_physical_tile(in);
  const std::uint32_t tile_address = draw_tile_address(in);
  const std::uint32_t host_offset = draw_host_offset(in);
  const std::uint32_t bytes = draw_bytes(in);
  // The closing header has its own tile address, drawn apart from the transfer's, so either can be
  // unusable while the other is fine.
  const std::uint32_t dummy_tile_address = draw_tile_address(in);
  const bool include_xreq = in.flag();
  const auto words = kx::tile_to_host_packet_words(tile, tile_address, host_offset, bytes,
                                                   dummy_tile_address, include_xreq);
  // The plan and the closing header are computed again from the same operands to serve as the
  // expected result. A closing header exists only for tiles up to 2047, so a higher tile has no
  // packet words whatever its plan.
  const auto plan = kx::plan_tile_to_host(tile, tile_address, host_offset, bytes);
  const auto close = kx::zero_byte_read_packet(tile, dummy_tile_address);
  require(words.has_value() == (plan.has_value() && close.has_value()),
          "packet words exist exactly when the plan and the closing header do");
  if (!words) {
    require_host_packet_error(words.error());
    return;
  }
  // Both results can be dereferenced here: the requirement above ties the existence of the words
  // to theirs.
  require_tile_to_host_packet_words(*words, *plan, *close, include_xreq);
}

}  // namespace korvo_fuzz
