#include "layout/count_walk.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "layout/checked_host_stage.hpp"
#include "layout/host_bindings_extent.hpp"
#include "layout/plain_slice.hpp"
#include "layout/stage_walk.hpp"

namespace korvo_runtime::detail {
namespace {

// Adds the records of a binding at host offset `base` whose slices are all plain to `counts`,
// and raises `size` to its size, in one walk over its slices; false, with both left as they
// were, at the first slice that is not plain. A plain slice's end cannot overflow. The slices of
// one record each are not summed in the walk but found as the slices less the others, so that
// the walk carries nothing from slice to slice but the size, and keeps it in a register.
template <HostDirection Direction>
[[gnu::always_inline]] inline bool count_plain_binding(const korvo_package::Binding& binding,
                                                       std::uint64_t base, RecordCounts& counts,
                                                       std::uint64_t& size) {
  RecordCounts longer{};  // the records of the slices of more than one record
  std::size_t longer_slices = 0;
  std::uint64_t end = size;
  for (const korvo_package::RegionSlice& slice : binding.slices) {
    const PlainSlice values = plain_values(slice, base);
    if (!is_plain<Direction>(slice, base, values)) {
      return false;
    }
    if (!one_record<Direction>(values)) {
      count_plain_slice<Direction>(values, longer);
      ++longer_slices;
    }
    end = std::max(end, slice.file_offset + slice.size);
  }
  const std::size_t single = binding.slices.size() - longer_slices;
  counts.transfers += single + longer.transfers;
  counts.slices += single + longer.slices;
  size = end;
  return true;
}

// Counts the records of one placed binding, or returns the first error of its slices. Slices
// that are not plain go through the checked step into `scratch`.
template <HostDirection Direction>
std::expected<RecordCounts, RuntimeError> count_binding(const korvo_package::Binding& binding,
                                                        const HostBindingPlacement& place,
                                                        StageRecords& scratch) {
  RecordCounts counts;
  for (const korvo_package::RegionSlice& slice : binding.slices) {
    const PlainSlice plain = plain_values(slice, place.host_offset);
    if (is_plain<Direction>(slice, place.host_offset, plain)) {
      count_plain_slice<Direction>(plain, counts);
      continue;
    }
    scratch.transfers.clear();
    scratch.slices.clear();
    if (auto placed =
            place_region_slice(scratch, Direction, place.host_offset, place.image_offset, slice);
        !placed) {
      return std::unexpected(placed.error().error);
    }
    counts.transfers += scratch.transfers.size();
    counts.slices += scratch.slices.size();
    ++counts.checked_slices;
  }
  return counts;
}

}  // namespace

bool CountWalk::count_until(std::size_t stop) {
  return for_direction(direction_, [&](auto constant) { return count_until<constant()>(stop); });
}

// A binding whose slices are all plain is counted in the walk that sizes it, before it is
// placed; its counts are taken once it is. Any other goes through count_binding once placed.
// Counting stops at the first refusal; the placement still runs on, since an error of placing
// a later binding comes first.
template <HostDirection Direction>
bool CountWalk::count_until(std::size_t stop) {
  const std::span<const korvo_package::Binding> bindings = bindings_;
  RecordCounts records = counted_.records;
  bool refused = counted_.refusal.has_value();
  // The counts of the binding being placed when the walk that sized it counted them.
  RecordCounts walked{};
  bool walked_plain = false;
  auto placed = place_sized_bindings_until(
      bindings, stop, image_overflow_message(Direction), at_,
      [&](std::size_t index, std::uint64_t base,
          std::uint64_t) -> std::expected<std::uint64_t, LayoutRefusal> {
        prefetch_slices_ahead(bindings, index);
        RecordCounts counts;
        std::uint64_t size = 0;
        walked_plain =
            !refused && count_plain_binding<Direction>(bindings[index], base, counts, size);
        if (walked_plain) {
          walked = counts;
          return size;
        }
        return reasoned_binding_size(bindings[index]);
      },
      [&](std::size_t index, const HostBindingPlacement& place) {
        if (placement_ != nullptr) {
          placement_->bindings[index] = place;
        }
        if (refused) {
          return;
        }
        if (walked_plain) {
          records += walked;
          return;
        }
        const auto counts = count_binding<Direction>(bindings[index], place, scratch_);
        if (!counts) {
          counted_.refusal = counts.error();
          refused = true;
          return;
        }
        records += *counts;
      });
  counted_.records = records;
  if (!placed) {
    error_ = placed.error().error;
    return false;
  }
  return true;
}

}  // namespace korvo_runtime::detail
