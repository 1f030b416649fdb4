#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "korvo_exchange/checked.hpp"

#include "korvo_package/binding.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/records/host_transfer.hpp"
#include "korvo_runtime/runtime_error.hpp"

namespace korvo_runtime::detail {

// `base` + `offset` as a host offset, or nothing when the sum passes 32 bits.
[[nodiscard]] inline std::optional<std::uint32_t> host_offset_at(std::uint64_t base,
                                                                 std::uint64_t offset) {
  return korvo_exchange::checked_add(base, offset).and_then([](std::uint64_t sum) {
    return korvo_exchange::checked_narrow<std::uint32_t>(sum);
  });
}

// Each binding's slices lie in a block of their own. Asking for those of a binding a few places
// ahead, while the current one is placed, hides the wait for memory in graphs too large for the
// cache.
inline void prefetch_slices_ahead(std::span<const korvo_package::Binding> bindings,
                                  std::size_t index) {
  constexpr std::size_t AHEAD = 4;
  constexpr std::size_t CACHE_LINE = 64;
  if (index + AHEAD < bindings.size()) {
    const std::span<const korvo_package::RegionSlice> slices = bindings[index + AHEAD].slices;
    const std::span<const std::byte> bytes = std::as_bytes(slices);
    for (std::size_t line = 0; line < bytes.size(); line += CACHE_LINE) {
      __builtin_prefetch(bytes.data() + line);
    }
  }
}

// The records a stage holds once every slice of its bindings is placed, so that the stage sizes
// its vectors once.
struct HostBindingsExtent {
  std::size_t host_slices = 0;
  std::size_t to_tile_chunks = 0;  // the ToTile transfers, were the bindings host inputs
  std::size_t region_slices = 0;   // the ToHost transfers, were they host outputs
};

// Counts the stage's records of the bindings where `placement` puts them. A slice that the stage
// will refuse is not counted.
[[nodiscard]] HostBindingsExtent host_bindings_extent(
    std::span<const korvo_package::Binding> bindings, const HostDirectionPlacement& placement);

// The transfers of a stage of `direction`: its records and the command reads around them.
[[nodiscard]] std::size_t stage_transfer_count(const HostBindingsExtent& extent,
                                               HostDirection direction);

}  // namespace korvo_runtime::detail
