#pragma once

// The records of one placed binding, written through a sink that takes each record with put():
// at the end of a vector, at its final place in one already sized, or past the cache
// (StreamTo, streamed_records.hpp).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "korvo_package/binding.hpp"
#include "korvo_package/host_exchange.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/records/host_transfer.hpp"
#include "layout/checked_host_stage.hpp"
#include "layout/host_bindings_extent.hpp"
#include "layout/layout_refusal.hpp"
#include "layout/place_bindings.hpp"
#include "layout/plain_slice.hpp"
#include "layout/stage_walk.hpp"

namespace korvo_runtime::detail {

template <class T>
struct AppendTo {
  std::vector<T>* records;
  void put(const T& record) { records->push_back(record); }
};
template <class T>
struct WriteAt {
  T* next;
  void put(const T& record) { *next++ = record; }
};

// Writes the records of a binding at host offset `base` and image offset `image` whose slices
// counting found all plain, without testing them again, and returns its size.
// A loop of its own, called once a binding, not merged into the walk over the bindings.
template <HostDirection Direction, class Transfers, class Slices>
[[gnu::noinline]] std::uint64_t write_plain_binding(const korvo_package::Binding& binding,
                                                    std::uint64_t base, std::uint64_t image,
                                                    Transfers& transfers, Slices& slices) {
  std::uint64_t size = 0;
  for (const korvo_package::RegionSlice& slice : binding.slices) {
    write_plain_slice<Direction>(plain_values(slice, base), slice, image, transfers, slices);
    size = std::max(size, slice.file_offset + slice.size);
  }
  return size;
}

// Writes the records of one placed binding, none of whose slices is refused: plain slices
// straight, any other through the checked step into `scratch`.
template <HostDirection Direction, class Transfers, class Slices>
void write_binding(const korvo_package::Binding& binding, const HostBindingPlacement& place,
                   StageRecords& scratch, Transfers& transfers, Slices& slices) {
  for (const korvo_package::RegionSlice& slice : binding.slices) {
    const PlainSlice plain = plain_values(slice, place.host_offset);
    if (is_plain<Direction>(slice, place.host_offset, plain)) {
      write_plain_slice<Direction>(plain, slice, place.image_offset, transfers, slices);
      continue;
    }
    scratch.transfers.clear();
    scratch.slices.clear();
    // Counting the stage has run this slice through the same checks, which it passed.
    [[maybe_unused]] const auto placed =
        place_region_slice(scratch, Direction, place.host_offset, place.image_offset, slice);
    for (const HostTransfer& transfer : scratch.transfers) {
      transfers.put(transfer);
    }
    for (const korvo_package::HostSlice& host_slice : scratch.slices) {
      slices.put(host_slice);
    }
  }
}

// Places the bindings from `at` up to `stop` again (placing cannot fail a second time), hands
// each placement to `place(index, placement)` and writes the bindings' records: without tests
// when no slice of the stage took the checked step (each binding sized in the walk that writes
// it), else testing each slice and taking the others through the checked step.
template <HostDirection Direction, class Transfers, class Slices, class Place>
void write_bindings_until(std::span<const korvo_package::Binding> bindings, std::size_t stop,
                          bool every_plain, PlacementCursor& at, StageRecords& scratch,
                          Transfers& transfers, Slices& slices, const Place& place) {
  if (every_plain) {
    [[maybe_unused]] const auto written = place_sized_bindings_until(
        bindings, stop, image_overflow_message(Direction), at,
        [&](std::size_t index, std::uint64_t base,
            std::uint64_t image) -> std::expected<std::uint64_t, LayoutRefusal> {
          prefetch_slices_ahead(bindings, index);
          return write_plain_binding<Direction>(bindings[index], base, image, transfers, slices);
        },
        place);
    return;
  }
  [[maybe_unused]] const auto written = place_sized_bindings_until(
      bindings, stop, image_overflow_message(Direction), at, binding_size_ahead(bindings),
      [&](std::size_t index, const HostBindingPlacement& placement) {
        place(index, placement);
        write_binding<Direction>(bindings[index], placement, scratch, transfers, slices);
      });
}

}  // namespace korvo_runtime::detail
