#include "run/streamed_outputs.hpp"

#include <algorithm>

#include "korvo_exchange/encoding/host_packet.hpp"

namespace korvo_sim::detail {

void StreamedOutputs::after_program() {
  if (broken_) {
    return;
  }
  const auto& packets = model_.log().packets;
  // Packets of a layout fill the area in order, so most lie past all that was collected.
  const std::uint64_t taken_end = taken_.empty() ? 0 : taken_.back().second;
  const std::size_t count = packets.size();
  for (; scanned_ < count; ++scanned_) {
    const auto& header = packets[scanned_].header;
    const std::uint64_t start = header.host_offset;
    if (header.kind == korvo_exchange::HostPacketKind::TileToHost && start >= taken_end)
        [[likely]] {
      continue;
    }
    // A request changes tile memory: only what was compared before it is in doubt.
    if (header.kind == korvo_exchange::HostPacketKind::HostToTile && taken_end != 0) {
      broken_ = true;
      return;
    }
    if (header.kind != korvo_exchange::HostPacketKind::TileToHost || header.bytes == 0) {
      continue;
    }
    const auto range =
        std::ranges::upper_bound(taken_, start, {}, [](const auto& r) { return r.second; });
    if (range != taken_.end() && range->first < start + header.bytes) {
      broken_ = true;
      return;
    }
  }
  const auto slices = collector_.slices();
  std::size_t last = next_;
  for (; last < slices.size(); ++last) {
    const korvo_package::HostSlice& slice = slices[last];
    // The collector's checks keep the slice inside its page and the area.
    const std::uint64_t start =
        std::uint64_t{slice.page} * korvo_exchange::HOST_PAGE_BYTES + slice.page_offset;
    const std::uint64_t end = start + slice.size;
    if (slice.size == 0) {
      continue;
    }
    // A slice before one collected is left for the end, which keeps the collected ranges in
    // order.
    if ((!taken_.empty() && start < taken_.back().second) || !written(start, end)) {
      break;
    }
    if (!taken_.empty() && taken_.back().second == start) {
      taken_.back().second = end;
    } else {
      taken_.emplace_back(start, end);
    }
  }
  collector_.collect(next_, last, collected_);
  next_ = last;
  const auto writes = model_.area_writes();
  new_writes_ = writes.empty() ? 0 : writes.size() - 1;
}

bool StreamedOutputs::written(std::uint64_t start, std::uint64_t end) const {
  // Only the ranges the last program added or grew are looked at: a slice that waited for
  // another is collected at the end.
  const auto writes = model_.area_writes();
  return std::any_of(writes.begin() + static_cast<std::ptrdiff_t>(std::min(new_writes_, writes.size())),
                     writes.end(), [&](const auto& range) {
                       return range.first <= start && end <= range.second;
                     });
}

}  // namespace korvo_sim::detail
