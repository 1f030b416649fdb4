/*
 * Checks a finished layout against the model of its graph by walking both in step. The fixed parts
 * of the protocol come first, since the page loop relies on the sizes checked before it. Then each
 * direction's host slices and each stage's transfers are consumed in order, with a cursor that
 * must end exactly at the last element. At the end every transfer goes through the exchange
 * planner again. A rule that does not hold ends the run inside `require`, so later lines build on
 * the earlier checks.
 */
#include "layout_rules.hpp"

#include <algorithm>
#include <cstdint>
#include <span>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "plan_rules.hpp"
#include "require.hpp"

namespace korvo_fuzz {
namespace {

using korvo_package::HostSlice;
using korvo_runtime::HostDirection;
using korvo_runtime::HostTransfer;

// Cuts the model's region runs at page borders again and expects one host slice for each cut, in
// the same order. The first loop checks each slice by itself, the second checks its position.
void require_host_slices(const PlacedDirection& placed, std::span<const HostSlice> slices,
                         std::uint32_t command_page) {
  std::uint64_t slice_total = 0;
  for (const HostSlice& slice : slices) {
    require(slice.page < command_page, "a host slice lies in a data page, never the command page");
    require(slice.size > 0 && slice.page_offset + slice.size <= 4096,
            "a host slice lies inside its page");
    slice_total += slice.size;
  }
  std::size_t next = 0;
  std::uint64_t region_total = 0;
  for (const PlacedSlice& run : placed.slices) {
    std::uint64_t host_offset = run.host_offset;
    std::uint64_t image_offset = run.image_offset;
    std::uint64_t remaining = run.region.size;
    region_total += remaining;
    // A run of 5000 bytes from host offset 4000 must give slices of 96, 4096 and 808 bytes. An
    // empty run gives no slice at all.
    while (remaining != 0) {
      require(next < slices.size(), "the host slices cover every region run");
      const HostSlice& slice = slices[next++];
      require(slice.page == host_offset / 4096 && slice.page_offset == host_offset % 4096,
              "a host slice starts where its run continues");
      require(slice.file_offset == image_offset, "a host slice has its run's image offset");
      require(slice.size == std::min(remaining, 4096 - host_offset % 4096),
              "a host slice runs to its page's end or its run's end");
      host_offset += slice.size;
      image_offset += slice.size;
      remaining -= slice.size;
    }
  }
  // Without this check, extra slices after the last run would pass, as the loop above looks only
  // at as many as it needs.
  require(next == slices.size(), "no host slice lies beyond the region runs");
  require(slice_total == region_total, "the host slices add up to the direction's region runs");
}

// The transfers of one stage: the leading command read, then per region run its ToTile chunks
// or its one ToHost transfer, then the command read of a schedule with phases.
void require_stage_transfers(const PlacedDirection& placed, std::span<const HostTransfer> transfers,
                             const HostTransfer& command, bool has_bindings, bool to_tile,
                             bool trailing_command) {
  std::size_t next = 0;
  // Hands out the next transfer and ends the run when none is left, so a stage that is too short
  // is reported and not read past its end.
  const auto take = [&]() -> const HostTransfer& {
    require(next < transfers.size(), "a stage has a transfer for every region run");
    return transfers[next++];
  };
  // The leading and the trailing read depend on different things: with outputs and phases but no
  // inputs, the input stage is just the trailing command read.
  if (has_bindings) {
    require(take() == command, "a stage with bindings starts with the command read");
  }
  for (const PlacedSlice& run : placed.slices) {
    const auto tile = korvo_exchange::checked_narrow<std::uint16_t>(run.region.tile);
    const auto bytes = korvo_exchange::checked_narrow<std::uint32_t>(run.region.size);
    require(tile && bytes, "a laid-out run has a 16-bit tile number and a 32-bit length");
    // An output run takes exactly one transfer whatever its length, while an input run below may
    // take several.
    if (!to_tile) {
      require(take() == HostTransfer{.direction = HostDirection::ToHost,
                                     .physical_tile = *tile,
                                     .tile_address = run.region.tile_address,
                                     .host_offset = run.host_offset,
                                     .bytes = *bytes},
              "an output run is one ToHost transfer");
      continue;
    }
    std::uint64_t covered = 0;
    // Tile address and host offset must advance together by the bytes covered so far. Each turn
    // uses up a transfer, so `take` also bounds this loop.
    while (covered < run.region.size) {
      const HostTransfer& transfer = take();
      require(transfer.direction == HostDirection::ToTile && transfer.physical_tile == *tile &&
                  transfer.tile_address == run.region.tile_address + covered &&
                  transfer.host_offset == run.host_offset + covered,
              "the ToTile transfers of a run follow each other from its start");
      // Planning the transfer alone must give one chunk of the same length, which shows that the
      // builder has already split the run as far as the planner would.
      const auto chunks = korvo_exchange::plan_host_to_tile(
          transfer.physical_tile, transfer.tile_address, transfer.host_offset, transfer.bytes);
      require(chunks.has_value() && chunks->size() == 1 && chunks->front().bytes == transfer.bytes,
              "a ToTile transfer is a single chunk");
      covered += transfer.bytes;
    }
    require(covered == run.region.size, "the ToTile transfers cover their run");
  }
  if (trailing_command) {
    require(take() == command, "a schedule with phases reads the command word again");
  }
  require(next == transfers.size(), "a stage holds no further transfers");
}

// Command reads are planned here too: they are not `ToHost`, so they count as host-to-tile
// transfers.
void require_transfers_plan(std::span<const HostTransfer> transfers) {
  for (const HostTransfer& transfer : transfers) {
    const bool to_host = transfer.direction == HostDirection::ToHost;
    const auto chunks =
        to_host ? korvo_exchange::plan_tile_to_host(transfer.physical_tile, transfer.tile_address,
                                                    transfer.host_offset, transfer.bytes)
                : korvo_exchange::plan_host_to_tile(transfer.physical_tile, transfer.tile_address,
                                                    transfer.host_offset, transfer.bytes);
    require(chunks.has_value(), "every transfer of a layout plans again");
    require_plan_rules(to_host ? PlanDirection::TileToHost : PlanDirection::HostToTile,
                       transfer.physical_tile, transfer.tile_address, transfer.host_offset,
                       transfer.bytes, *chunks);
  }
}

}  // namespace

// For a graph without host bindings the model is not read, so the caller may pass an empty one.
// Otherwise the model must come from the same graph as the layout.
void require_layout_rules(const korvo_runtime::ExecutableGraph& graph,
                          const ExpectedPlacement& model, const korvo_runtime::HostLayout& layout) {
  if (graph.host_inputs.empty() && graph.host_outputs.empty()) {
    require(layout == korvo_runtime::HostLayout{},
            "a graph without host bindings has no transfers and the default exchange");
    return;
  }
  const korvo_package::HostExchange& protocol = layout.protocol;
  const std::uint32_t data_pages = model.command_page;
  require(protocol.startup_mark == 23 && protocol.command_offset == 0,
          "startup mark 23, command word at offset 0");
  require(protocol.command_page == data_pages,
          "the command page follows the fewest data pages that cover both areas");
  // The loop below indexes both lists by page number, so their lengths must be settled before it.
  // They also hold at least one entry, which makes `front` valid.
  require(protocol.pages.size() == std::size_t{data_pages} + 1, "data pages and the command page");
  require(protocol.attach_order.size() == protocol.pages.size() &&
              protocol.attach_order.front() == data_pages,
          "the command page is attached first");
  // The bound includes the command page, which is the last one. With two data pages the attach
  // order is 2, 0, 1; the test for the last page comes first, so the order is not read past its
  // end.
  for (std::uint32_t page = 0; page <= data_pages; ++page) {
    require(protocol.pages[page] == korvo_package::HostPage{.index = page, .size = 4096},
            "pages are numbered in order and hold 4096 bytes");
    require(page == data_pages || protocol.attach_order[std::size_t{page} + 1] == page,
            "the data pages are attached in order after the command page");
  }
  require(protocol.calls.size() == 1, "one host call");
  const korvo_package::HostCall& call = protocol.calls.front();
  require(call.name == "graph" && call.command == 0, "the call is \"graph\" with command 0");
  // The command reads of both stages count as transfers here, not only the region runs.
  require(call.phases == 1 + layout.inputs.size() + layout.outputs.size(),
          "the phase count is 1 plus the transfers");

  // The command word is the first thing in its page, so three data pages put it at host offset
  // 12288.
  const auto command_host_offset = korvo_exchange::checked_mul(data_pages, std::uint32_t{4096});
  require(command_host_offset.has_value(), "the command word lies within 32 bits");
  const HostTransfer command{.direction = HostDirection::CommandRead,
                             .physical_tile = 0,
                             .tile_address = 0x50000,
                             .host_offset = *command_host_offset,
                             .bytes = 4};
  require_host_slices(model.inputs, call.inputs, data_pages);
  require_host_slices(model.outputs, call.outputs, data_pages);
  // Only the input stage may end with a second command read; the output stage below passes false
  // whatever the schedule holds.
  require_stage_transfers(model.inputs, layout.inputs, command, !graph.host_inputs.empty(), true,
                          !graph.schedule.phases.empty());
  require_stage_transfers(model.outputs, layout.outputs, command, !graph.host_outputs.empty(),
                          false, false);
  require_transfers_plan(layout.inputs);
  require_transfers_plan(layout.outputs);
}

}  // namespace korvo_fuzz
