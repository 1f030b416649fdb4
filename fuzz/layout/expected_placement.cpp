/*
 * Places the region slices of a graph in the host exchange area and finds the page after the data,
 * or the error that comes first. Each direction is placed by itself from host offset 64, so inputs
 * and outputs share host offsets, and the larger end decides how many data pages there are. Only
 * then are the command read and the slices tried against the exchange planners. The order of these
 * steps is the order of the errors, because the first failure returns.
 */
#include "expected_placement.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"

namespace korvo_fuzz {
namespace {

using korvo_exchange::checked_add;
using korvo_exchange::checked_narrow;
using korvo_runtime::RuntimeError;

constexpr ExpectedError NARROWING{RuntimeError::Kind::Narrowing,
                                  korvo_runtime::NARROWING_FAILURE_MESSAGE};
constexpr ExpectedError HOST_PACKET{RuntimeError::Kind::Exchange,
                                    "host exchange address or length is not encodable"};

std::expected<PlacedDirection, ExpectedError> place(
    std::span<const korvo_package::Binding> bindings) {
  PlacedDirection placed;
  std::uint32_t cursor = 64;
  std::uint64_t image = 0;
  for (const korvo_package::Binding& binding : bindings) {
    // Rounds up to a multiple of 64, so 64 stays 64 and 65 becomes 128. The sum is 64 bits wide,
    // so a cursor near the 32-bit limit cannot wrap.
    const std::uint64_t start = (std::uint64_t{cursor} + 63) / 64 * 64;
    std::uint64_t size = 0;
    for (const korvo_package::RegionSlice& slice : binding.slices) {
      const auto slice_end = checked_add(slice.file_offset, slice.size);
      if (!slice_end) {
        return std::unexpected(ExpectedError{RuntimeError::Kind::Message, "binding size overflow"});
      }
      // A binding is as long as its furthest slice end, not the sum of its slices: 10 bytes at
      // file offset 0 and 20 at 100 give 120.
      size = std::max(size, *slice_end);
    }
    const auto end =
        checked_add(start, size).and_then(checked_narrow<std::uint32_t, std::uint64_t>);
    if (!end) {
      return std::unexpected(NARROWING);
    }
    for (const korvo_package::RegionSlice& slice : binding.slices) {
      // Every run ends at or before its binding's end, so these sums fit.
      const auto host_offset = checked_narrow<std::uint32_t>(start + slice.file_offset);
      if (!host_offset) {
        return std::unexpected(NARROWING);
      }
      // The image packs bindings without padding, unlike the host area: bindings of 100 and 10
      // bytes start at host offsets 64 and 192, but at image offsets 0 and 100.
      placed.slices.push_back(PlacedSlice{
          .region = slice, .host_offset = *host_offset, .image_offset = image + slice.file_offset});
    }
    cursor = *end;
    image += size;
  }
  placed.end = cursor;
  return placed;
}

std::expected<void, ExpectedError> check_slices(const PlacedDirection& placed, bool to_tile) {
  for (const PlacedSlice& slice : placed.slices) {
    // Both checks finish for one slice before the next begins, so a planning refusal of an early
    // slice comes before a narrowing failure of a later one.
    const auto tile = checked_narrow<std::uint16_t>(slice.region.tile);
    const auto bytes = checked_narrow<std::uint32_t>(slice.region.size);
    if (!tile || !bytes) {
      return std::unexpected(NARROWING);
    }
    const auto plan = to_tile ? korvo_exchange::plan_host_to_tile(*tile, slice.region.tile_address,
                                                                  slice.host_offset, *bytes)
                              : korvo_exchange::plan_tile_to_host(*tile, slice.region.tile_address,
                                                                  slice.host_offset, *bytes);
    // A tile-to-host stream closes with a zero-byte read header, which names tiles 0 to 2047.
    if (!plan || (!to_tile && *tile > korvo_exchange::MAX_HOST_TO_TILE_PHYSICAL_TILE)) {
      return std::unexpected(HOST_PACKET);
    }
  }
  return {};
}

}  // namespace

std::expected<ExpectedPlacement, ExpectedError> expected_placement(
    const korvo_runtime::ExecutableGraph& graph) {
  auto inputs = place(graph.host_inputs);
  if (!inputs) {
    return std::unexpected(inputs.error());
  }
  auto outputs = place(graph.host_outputs);
  if (!outputs) {
    return std::unexpected(outputs.error());
  }
  // The floor of 4096 keeps at least one data page. An end of 4096 gives command page 1, an end of
  // 4097 gives command page 2.
  const std::uint32_t data_end = std::max({inputs->end, outputs->end, std::uint32_t{4096}});
  const std::uint64_t data_pages = (std::uint64_t{data_end} + 4095) / 4096;
  const auto command_page = checked_narrow<std::uint32_t>(data_pages);
  const auto command_host_offset = checked_narrow<std::uint32_t>(data_pages * 4096);
  if (!command_page || !command_host_offset) {
    return std::unexpected(
        ExpectedError{RuntimeError::Kind::Message, "command page offset overflow"});
  }
  // Both stages read the command word with a 4-byte request, which must be plannable like every
  // other transfer of the layout.
  if (!korvo_exchange::plan_host_to_tile(0, 0x50000, *command_host_offset, 4)) {
    return std::unexpected(HOST_PACKET);
  }
  if (auto checked = check_slices(*inputs, true); !checked) {
    return std::unexpected(checked.error());
  }
  if (auto checked = check_slices(*outputs, false); !checked) {
    return std::unexpected(checked.error());
  }
  return ExpectedPlacement{
      .inputs = std::move(*inputs), .outputs = std::move(*outputs), .command_page = *command_page};
}

}  // namespace korvo_fuzz
