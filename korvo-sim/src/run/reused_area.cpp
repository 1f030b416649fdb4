#include "run/reused_area.hpp"

#include <algorithm>
#include <cstring>

#include "korvo_exchange/encoding/host_packet.hpp"

namespace korvo_sim::detail {

std::span<std::byte> ReusedArea::take(std::size_t bytes) {
  if (bytes > capacity_) {
    area_.reset();
    area_ = std::make_unique<std::byte[]>(bytes);
    capacity_ = bytes;
    stale_.clear();
  }
  used_ = bytes;
  return {area_.get(), bytes};
}

void ReusedArea::take_staged(const korvo_runtime::HostLayout& layout,
                             std::optional<std::size_t> command_word) {
  staged_.clear();
  // Without a call, staging writes nothing.
  if (layout.protocol.calls.empty()) {
    return;
  }
  for (const korvo_package::HostSlice& slice : layout.protocol.calls.front().inputs) {
    const std::uint64_t at =
        std::uint64_t{slice.page} * korvo_exchange::HOST_PAGE_BYTES + slice.page_offset;
    staged_.emplace_back(at, at + slice.size);
  }
  if (command_word) {
    staged_.emplace_back(*command_word, *command_word + COMMAND_WORD_BYTES);
  }
  merge_ranges(staged_);
  stale_ = subtract_ranges(stale_, staged_);
}

void ReusedArea::watch(ExchangeModel& model) {
  scanned_packets_ = 0;
  written_ranges_ = std::nullopt;
  wrote_area_ = false;
  const ExchangeModel& watched = model;
  model.before_area_reads([this, &watched](std::size_t host_offset, std::size_t bytes) {
    prepare_request(watched, host_offset, bytes);
  });
}

void ReusedArea::take_written(const ExchangeModel& model) {
  // The model's record only grows in a run: as long as last time, it is the same.
  const auto writes = model.area_writes();
  if (written_ranges_ == writes.size()) {
    return;
  }
  written_ranges_ = writes.size();
  written_.assign(writes.begin(), writes.end());
  merge_ranges(written_);
}

void ReusedArea::zero_stale(std::uint64_t start, std::uint64_t end) {
  end = std::min<std::uint64_t>(end, used_);
  // The ranges are sorted and apart, so their ends are sorted too.
  for (auto range = std::ranges::upper_bound(stale_, start, {},
                                              [](const auto& r) { return r.second; });
       range != stale_.end() && range->first < end; ++range) {
    const std::uint64_t from = std::max(range->first, start);
    const std::uint64_t to = std::min(range->second, end);
    std::memset(area_.get() + from, 0, to - from);
  }
}

void ReusedArea::zero_unwritten(const ExchangeModel& model) {
  if (stale_.empty()) {
    return;
  }
  take_written(model);
  stale_ = subtract_ranges(stale_, written_);
  zero_stale(0, used_);
  // What lies past this run's area stays left over, for a later and larger one.
  std::erase_if(stale_, [&](const auto& range) { return range.second <= used_; });
  if (!stale_.empty() && stale_.front().first < used_) {
    stale_.front().first = used_;
  }
}

void ReusedArea::prepare_request(const ExchangeModel& model, std::size_t host_offset,
                                 std::size_t bytes) {
  if (stale_.empty()) {
    return;
  }
  // Once this run has written the area, what is left over is only known against the packets.
  for (; scanned_packets_ < model.log().packets.size(); ++scanned_packets_) {
    wrote_area_ = wrote_area_ || model.log().packets[scanned_packets_].header.kind ==
                                     korvo_exchange::HostPacketKind::TileToHost;
  }
  if (wrote_area_) {
    zero_unwritten(model);
  } else {
    zero_stale(host_offset, std::uint64_t{host_offset} + bytes);
  }
}

void ReusedArea::settle(const ExchangeModel& model) {
  if (used_ == 0) {
    return;
  }
  take_written(model);
  stale_.insert(stale_.end(), staged_.begin(), staged_.end());
  stale_.insert(stale_.end(), written_.begin(), written_.end());
  merge_ranges(stale_);
  staged_.clear();
  used_ = 0;
}

}  // namespace korvo_sim::detail
