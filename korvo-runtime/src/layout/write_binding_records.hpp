#pragma once

// The records of one placed binding, written through a sink that takes each record with put():
// at the end of a vector, at its final place in one already sized, or past the cache
// (StreamTo, streamed_records.hpp).

#include <cstdint>
#include <vector>

#include "korvo_package/binding.hpp"
#include "korvo_package/host_exchange.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/records/host_transfer.hpp"
#include "layout/checked_host_stage.hpp"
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

// The records of one placed binding, written without tests when no slice of the stage took the
// checked step.
template <class Transfers, class Slices>
void write_stage_binding(const korvo_package::Binding& binding, const HostBindingPlacement& place,
                         HostDirection direction, bool every_plain, StageRecords& scratch,
                         Transfers& transfers, Slices& slices) {
  for_direction(direction, [&](auto constant) {
    if (every_plain) {
      write_plain_binding<constant()>(binding, place.host_offset, place.image_offset, transfers,
                                      slices);
    } else {
      write_binding<constant()>(binding, place, scratch, transfers, slices);
    }
  });
}

}  // namespace korvo_runtime::detail
