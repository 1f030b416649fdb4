#include "korvo_runtime/staging/host_staging.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "staging/host_copy_plan.hpp"
#include "staging/staging_team.hpp"

namespace korvo_runtime {
namespace {

using korvo_exchange::HOST_PAGE_BYTES;
using korvo_package::HostSlice;

// What one host slice moves: `bytes` bytes at `host_offset` in the area and at `tensor_offset`
// in tensor `tensor`; `slice` is the slice's index.
struct SliceRun {
  std::size_t tensor = 0;
  std::size_t tensor_offset = 0;
  std::size_t host_offset = 0;
  std::size_t bytes = 0;
  std::size_t slice = 0;
};

bool holds(const HostBindingPlacement& binding, std::uint64_t image_offset) {
  return image_offset >= binding.image_offset && image_offset - binding.image_offset < binding.size;
}

// The binding whose image holds `image_offset`. Slices come in binding order, so it is most
// often that of the slice before (`hint`); otherwise it is found by halving, since the images
// lie in binding order too.
std::optional<std::size_t> holder(std::span<const HostBindingPlacement> bindings,
                                  std::uint64_t image_offset, std::size_t hint) {
  if (hint < bindings.size() && holds(bindings[hint], image_offset)) {
    return hint;
  }
  const auto after = std::upper_bound(
      bindings.begin(), bindings.end(), image_offset,
      [](std::uint64_t offset, const HostBindingPlacement& b) { return offset < b.image_offset; });
  if (after == bindings.begin() || !holds(*(after - 1), image_offset)) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(after - 1 - bindings.begin());
}

// Hands the run of every slice to `run`, in order, after checking that it lies inside its page,
// the area and its tensor; stops at the first slice that does not.
template <class Run>
std::expected<void, RuntimeError> for_each_run(std::span<const HostBindingPlacement> bindings,
                                               std::span<const HostSlice> slices,
                                               std::size_t area_bytes, const Run& run) {
  std::size_t hint = 0;
  for (std::size_t index = 0; index < slices.size(); ++index) {
    const HostSlice& slice = slices[index];
    if (slice.page_offset > HOST_PAGE_BYTES || slice.size > HOST_PAGE_BYTES - slice.page_offset) {
      return std::unexpected(RuntimeError::fixed(HOST_SLICE_PAST_PAGE));
    }
    // Below 2^45: a 32-bit page index of 4096-byte pages and an offset inside the page.
    const std::uint64_t host_offset =
        std::uint64_t{slice.page} * HOST_PAGE_BYTES + slice.page_offset;
    if (host_offset > area_bytes || slice.size > area_bytes - host_offset) {
      return std::unexpected(RuntimeError::fixed(HOST_SLICE_PAST_AREA));
    }
    if (slice.size == 0) {
      continue;
    }
    const auto tensor = holder(bindings, slice.file_offset, hint);
    if (!tensor) {
      return std::unexpected(RuntimeError::fixed(HOST_SLICE_PAST_TENSOR));
    }
    const HostBindingPlacement& binding = bindings[*tensor];
    const std::uint64_t tensor_offset = slice.file_offset - binding.image_offset;
    if (slice.size > binding.size - tensor_offset) {
      return std::unexpected(RuntimeError::fixed(HOST_SLICE_PAST_TENSOR));
    }
    hint = *tensor;
    run(SliceRun{.tensor = *tensor,
                 .tensor_offset = tensor_offset,
                 .host_offset = host_offset,
                 .bytes = slice.size,
                 .slice = index});
  }
  return {};
}

// Whether `run` continues `joined` in both its tensor and the area.
bool continues(const SliceRun& joined, const SliceRun& run) {
  return joined.bytes != 0 && run.tensor == joined.tensor &&
         run.tensor_offset == joined.tensor_offset + joined.bytes &&
         run.host_offset == joined.host_offset + joined.bytes;
}

// Hands `copy` the run of every slice, after the checks of for_each_run, joined where one
// continues the last in both its tensor and the area, so that a tensor laid out page after page
// moves in one copy instead of two a page. A joined run's `slice` is that of its first slice.
// Stops at the first slice refused, before copying the run it would have joined.
template <class Copy>
std::expected<void, RuntimeError> join_runs(std::span<const HostBindingPlacement> bindings,
                                            std::span<const HostSlice> slices,
                                            std::size_t area_bytes, const Copy& copy) {
  SliceRun joined{};
  if (auto checked = for_each_run(bindings, slices, area_bytes,
                                  [&](const SliceRun& run) {
                                    if (continues(joined, run)) {
                                      joined.bytes += run.bytes;
                                      return;
                                    }
                                    if (joined.bytes != 0) {
                                      copy(joined);
                                    }
                                    joined = run;
                                  });
      !checked) {
    return checked;
  }
  if (joined.bytes != 0) {
    copy(joined);
  }
  return {};
}

// join_runs over slices already checked.
template <class Copy>
void copy_joined_runs(std::span<const HostBindingPlacement> bindings,
                      std::span<const HostSlice> slices, std::size_t area_bytes, const Copy& copy) {
  // Every slice passed its checks before, so this cannot refuse.
  static_cast<void>(join_runs(bindings, slices, area_bytes, copy));
}

template <class Byte>
std::optional<std::size_t> first_misfit(const HostDirectionPlacement& placement,
                                        std::span<const std::span<Byte>> tensors) {
  const std::size_t count = std::min(tensors.size(), placement.bindings.size());
  for (std::size_t k = 0; k < count; ++k) {
    if (tensors[k].size() != placement.bindings[k].size) {
      return k;
    }
  }
  return std::nullopt;
}

// Whether a tensor shares a byte with the area: a copy between them would read what it writes.
// Compared as addresses, which orders pointers into unrelated buffers too.
template <class Byte>
bool overlaps_area(std::span<const std::span<Byte>> tensors, std::span<const std::byte> area) {
  const auto address = [](const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); };
  const std::uintptr_t area_begin = address(area.data());
  const std::uintptr_t area_end = area_begin + area.size();
  return !area.empty() && std::ranges::any_of(tensors, [&](const std::span<Byte>& tensor) {
    const std::uintptr_t begin = address(tensor.data());
    return !tensor.empty() && begin < area_end && area_begin < begin + tensor.size();
  });
}

// The checks of the tensors of a call against the bindings.
template <class Byte>
std::expected<void, RuntimeError> checked_tensors(const HostDirectionPlacement& placement,
                                                  std::span<const std::span<Byte>> tensors) {
  if (tensors.size() != placement.bindings.size()) {
    return std::unexpected(RuntimeError::fixed(HOST_TENSOR_COUNT_MISMATCH));
  }
  if (first_misfit(placement, tensors)) {
    return std::unexpected(RuntimeError::fixed(HOST_TENSOR_SIZE_MISMATCH));
  }
  return {};
}

// What a call on a prepared exchange can change: its tensors, then its area, its size and
// where it lies.
template <class Byte>
std::expected<void, RuntimeError> checked_call(const PreparedHostExchange& prepared,
                                               const HostDirectionPlacement& placement,
                                               std::span<const std::span<Byte>> tensors,
                                               std::span<const std::byte> area) {
  if (auto checked = checked_tensors(placement, tensors); !checked) {
    return checked;
  }
  if (prepared.area_bytes() > area.size()) {
    return std::unexpected(RuntimeError::fixed(HOST_AREA_TOO_SMALL));
  }
  if (overlaps_area(tensors, area)) {
    return std::unexpected(RuntimeError::fixed(HOST_TENSOR_OVERLAPS_AREA));
  }
  return {};
}

// Every check of a call, before anything is copied: the tensors against the bindings, the area
// against the layout's pages, then every slice. Returns the direction's slices.
template <class Byte>
std::expected<std::span<const HostSlice>, RuntimeError> checked_slices(
    const HostDirectionPlacement& placement, const HostLayout& layout, bool inputs,
    std::span<const std::span<Byte>> tensors, std::span<const std::byte> area) {
  const std::size_t area_bytes = area.size();
  if (auto checked = checked_tensors(placement, tensors); !checked) {
    return std::unexpected(checked.error());
  }
  const korvo_package::HostExchange& protocol = layout.protocol;
  const std::span<const HostBindingPlacement> bindings[] = {placement.bindings};
  const auto call = detail::host_layout_call(protocol, bindings);
  if (!call) {
    return std::unexpected(call.error());
  }
  const auto pages_bytes =
      korvo_exchange::checked_mul(protocol.pages.size(), std::size_t{HOST_PAGE_BYTES});
  if (!pages_bytes || *pages_bytes > area_bytes) {
    return std::unexpected(RuntimeError::fixed(HOST_AREA_TOO_SMALL));
  }
  if (overlaps_area(tensors, area)) {
    return std::unexpected(RuntimeError::fixed(HOST_TENSOR_OVERLAPS_AREA));
  }
  std::span<const HostSlice> slices;
  if (*call != nullptr) {
    slices = inputs ? (*call)->inputs : (*call)->outputs;
  }
  const auto checked = for_each_run(placement.bindings, slices, area_bytes, [](const SliceRun&) {});
  if (!checked) {
    return std::unexpected(checked.error());
  }
  return slices;
}

std::span<const HostSlice> call_slices(const HostLayout& layout, HostDirection direction) {
  if (layout.protocol.calls.empty()) {
    return {};
  }
  const korvo_package::HostCall& call = layout.protocol.calls.front();
  return direction == HostDirection::ToTile ? call.inputs : call.outputs;
}

}  // namespace

namespace detail {

std::expected<const korvo_package::HostCall*, RuntimeError> host_layout_call(
    const korvo_package::HostExchange& protocol,
    std::span<const std::span<const HostBindingPlacement>> bindings) {
  if (protocol.calls.size() > 1) {
    return std::unexpected(RuntimeError::fixed(HOST_LAYOUT_CALL_COUNT));
  }
  if (!protocol.calls.empty()) {
    return &protocol.calls.front();
  }
  const auto holds_bytes = [](const HostBindingPlacement& b) { return b.size != 0; };
  if (std::ranges::any_of(bindings, [&](auto direction) {
        return std::ranges::any_of(direction, holds_bytes);
      })) {
    return std::unexpected(RuntimeError::fixed(HOST_LAYOUT_WITHOUT_CALL));
  }
  return nullptr;
}

std::expected<void, RuntimeError> plan_host_copies(std::span<const HostBindingPlacement> bindings,
                                                   std::span<const HostSlice> slices,
                                                   std::size_t area_bytes,
                                                   std::vector<HostCopyRun>& copies) {
  copies.clear();
  auto planned = join_runs(bindings, slices, area_bytes, [&copies](const SliceRun& run) {
    copies.push_back(HostCopyRun{.tensor = run.tensor,
                                 .tensor_offset = run.tensor_offset,
                                 .host_offset = run.host_offset,
                                 .bytes = run.bytes,
                                 .first_slice = run.slice});
  });
  if (!planned) {
    copies.clear();
  }
  return planned;
}

}  // namespace detail

std::expected<void, RuntimeError> stage_host_inputs(
    const PreparedHostExchange& prepared, std::span<const std::span<const std::byte>> tensors,
    std::span<std::byte> area) {
  if (auto checked = checked_call(prepared, prepared.placement().inputs, tensors,
                                    std::span<const std::byte>(area));
      !checked) {
    return checked;
  }
  detail::move_copies(prepared.copies(HostDirection::ToTile),
                      detail::PreparedAccess::copy_ends(prepared, HostDirection::ToTile),
                      detail::PreparedAccess::team(prepared),
                      [&](const HostCopyRun& run, std::size_t offset, std::size_t bytes) {
                        std::memcpy(area.data() + run.host_offset + offset,
                                    tensors[run.tensor].data() + run.tensor_offset + offset,
                                    bytes);
                      });
  return {};
}

std::expected<void, RuntimeError> collect_host_outputs(
    const PreparedHostExchange& prepared, std::span<const std::byte> area,
    std::span<const std::span<std::byte>> tensors) {
  const auto collector = HostOutputCollector::create(prepared, area, tensors);
  if (!collector) {
    return std::unexpected(collector.error());
  }
  collector->collect(0, collector->slices().size());
  return {};
}

std::expected<HostOutputCollector, RuntimeError> HostOutputCollector::create(
    const PreparedHostExchange& prepared, std::span<const std::byte> area,
    std::span<const std::span<std::byte>> tensors) {
  if (auto checked = checked_call(prepared, prepared.placement().outputs, tensors, area);
      !checked) {
    return std::unexpected(checked.error());
  }
  HostOutputCollector collector(prepared.placement().outputs.bindings,
                                call_slices(prepared.layout(), HostDirection::ToHost), area,
                                tensors);
  collector.copies_ = prepared.copies(HostDirection::ToHost);
  collector.prepared_ = &prepared;
  return collector;
}

std::expected<void, RuntimeError> stage_host_inputs(
    const HostPlacement& placement, const HostLayout& layout,
    std::span<const std::span<const std::byte>> tensors, std::span<std::byte> area) {
  const auto slices =
      checked_slices(placement.inputs, layout, true, tensors, std::span<const std::byte>(area));
  if (!slices) {
    return std::unexpected(slices.error());
  }
  copy_joined_runs(placement.inputs.bindings, *slices, area.size(), [&](const SliceRun& run) {
    std::memcpy(area.data() + run.host_offset, tensors[run.tensor].data() + run.tensor_offset,
                run.bytes);
  });
  return {};
}

std::expected<void, RuntimeError> collect_host_outputs(
    const HostPlacement& placement, const HostLayout& layout, std::span<const std::byte> area,
    std::span<const std::span<std::byte>> tensors) {
  const auto collector = HostOutputCollector::create(placement, layout, area, tensors);
  if (!collector) {
    return std::unexpected(collector.error());
  }
  collector->collect(0, collector->slices().size());
  return {};
}

std::expected<HostOutputCollector, RuntimeError> HostOutputCollector::create(
    const HostPlacement& placement, const HostLayout& layout, std::span<const std::byte> area,
    std::span<const std::span<std::byte>> tensors) {
  const auto slices = checked_slices(placement.outputs, layout, false, tensors, area);
  if (!slices) {
    return std::unexpected(slices.error());
  }
  return HostOutputCollector(placement.outputs.bindings, *slices, area, tensors);
}

void HostOutputCollector::collect(std::size_t first, std::size_t last,
                                  const std::function<void(const CollectedPiece&)>& collected) const {
  last = std::min(last, slices_.size());
  first = std::min(first, last);
  const auto copy = [&](const SliceRun& run) {
    std::memcpy(tensors_[run.tensor].data() + run.tensor_offset, area_.data() + run.host_offset,
                run.bytes);
  };
  if (prepared_ != nullptr) {
    collect_planned(first, last, collected);
    return;
  }
  const std::span<const HostSlice> part = slices_.subspan(first, last - first);
  // Each piece is reported as its slice's, so only a collection that reports none joins runs.
  if (!collected) {
    copy_joined_runs(bindings_, part, area_.size(), copy);
    return;
  }
  // Every slice passed its checks when the collector was made, so this cannot refuse.
  static_cast<void>(for_each_run(bindings_, part, area_.size(), [&](const SliceRun& run) {
    copy(run);
    collected(CollectedPiece{
        .tensor = run.tensor, .tensor_offset = run.tensor_offset, .bytes = run.bytes});
  }));
}

std::optional<std::size_t> misfit_host_tensor(const HostDirectionPlacement& placement,
                                              std::span<const std::span<const std::byte>> tensors) {
  return first_misfit(placement, tensors);
}

std::optional<std::size_t> misfit_host_tensor(const HostDirectionPlacement& placement,
                                              std::span<const std::span<std::byte>> tensors) {
  return first_misfit(placement, tensors);
}

}  // namespace korvo_runtime

namespace korvo_runtime {

// The slices of a prepared exchange were checked when it was made: each lies in the copy run
// with the largest first slice at or before it, at the offset in the run its host offset has.
void HostOutputCollector::collect_planned(
    std::size_t first, std::size_t last,
    const std::function<void(const CollectedPiece&)>& collected) const {
  if (!collected && first == 0 && last == slices_.size()) {
    detail::move_copies(copies_, detail::PreparedAccess::copy_ends(*prepared_, HostDirection::ToHost),
                        detail::PreparedAccess::team(*prepared_),
                        [&](const HostCopyRun& run, std::size_t offset, std::size_t bytes) {
                          std::memcpy(tensors_[run.tensor].data() + run.tensor_offset + offset,
                                      area_.data() + run.host_offset + offset, bytes);
                        });
    return;
  }
  if (first == last || copies_.empty()) {
    return;
  }
  const auto after = std::upper_bound(
      copies_.begin(), copies_.end(), first,
      [](std::size_t slice, const HostCopyRun& run) { return slice < run.first_slice; });
  // Slices before the first run's are empty ones, which copy nothing.
  std::size_t r = after == copies_.begin()
                      ? 0
                      : static_cast<std::size_t>(after - copies_.begin()) - 1;
  CollectedPiece joined{};
  std::size_t joined_host = 0;
  const auto copy = [&](const CollectedPiece& piece, std::size_t host_offset) {
    std::memcpy(tensors_[piece.tensor].data() + piece.tensor_offset, area_.data() + host_offset,
                piece.bytes);
  };
  for (std::size_t s = first; s < last; ++s) {
    const HostSlice& slice = slices_[s];
    while (r + 1 < copies_.size() && copies_[r + 1].first_slice <= s) {
      ++r;
    }
    if (slice.size == 0) {
      continue;
    }
    const HostCopyRun& run = copies_[r];
    const std::size_t host_offset =
        static_cast<std::size_t>(slice.page) * HOST_PAGE_BYTES + slice.page_offset;
    const CollectedPiece piece{.tensor = run.tensor,
                               .tensor_offset = run.tensor_offset + (host_offset - run.host_offset),
                               .bytes = slice.size};
    if (collected) {
      copy(piece, host_offset);
      collected(piece);
      continue;
    }
    // Slices of one run continue one another, so the part of a run in [first, last) is one copy.
    if (joined.bytes != 0 && piece.tensor == joined.tensor &&
        piece.tensor_offset == joined.tensor_offset + joined.bytes &&
        host_offset == joined_host + joined.bytes) {
      joined.bytes += piece.bytes;
      continue;
    }
    if (joined.bytes != 0) {
      copy(joined, joined_host);
    }
    joined = piece;
    joined_host = host_offset;
  }
  if (joined.bytes != 0) {
    copy(joined, joined_host);
  }
}

}  // namespace korvo_runtime
