#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "korvo_package/binding.hpp"
#include "korvo_package/host_exchange.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/records/host_transfer.hpp"
#include "korvo_runtime/runtime_error.hpp"
#include "layout/layout_refusal.hpp"
#include "layout/host_bindings_extent.hpp"

namespace korvo_runtime::detail {

// What one direction of the host exchange area holds.
struct StageRecords {
  std::vector<HostTransfer> transfers{};
  std::vector<korvo_package::HostSlice> slices{};
};

// `append_host_slices`, saying why it refuses.
[[nodiscard]] std::expected<void, LayoutRefusal> reasoned_append_host_slices(
    std::vector<korvo_package::HostSlice>& slices, std::uint32_t host_offset,
    std::uint64_t file_offset, std::uint64_t size, std::uint32_t page_bytes);

// One region slice of a binding placed at `page_base`, whose image starts at `image_base`, with
// every check in order: its host offset, its cutting at pages, its tile and size, its planning.
// Appends its host slices and transfers to `stage`. A refusal says why and, when planning
// stopped at a chunk, which one.
[[nodiscard]] std::expected<void, LayoutRefusal> place_region_slice(
    StageRecords& stage, HostDirection direction, std::uint64_t page_base, std::uint64_t image_base,
    const korvo_package::RegionSlice& slice);

// Lays out the bindings of one direction (ToTile or ToHost) from host offset 64, checking every
// value of every slice on the way: a leading CommandRead when there are bindings, then every
// region slice cut into host slices and carried by its ToTile chunks or by one ToHost transfer,
// each binding where `placement` puts it. `extent` is what `host_bindings_extent` counted for
// the bindings; the stage sizes its vectors from it. The layout builder's reference: its fast
// path gives the same records and errors. A refusal names the binding and the slice.
[[nodiscard]] std::expected<StageRecords, LayoutRefusal> build_checked_host_stage(
    std::span<const korvo_package::Binding> bindings, HostDirection direction,
    std::uint32_t command_host_offset, const HostDirectionPlacement& placement,
    const HostBindingsExtent& extent);

}  // namespace korvo_runtime::detail
