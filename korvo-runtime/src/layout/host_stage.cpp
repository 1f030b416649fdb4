#include "layout/host_stage.hpp"

#include <algorithm>
#include <exception>
#include <string_view>
#include <thread>

#include "detail/narrow.hpp"
#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/planning/chunk_count.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "layout/checked_host_stage.hpp"
#include "layout/host_bindings_extent.hpp"

namespace korvo_runtime::detail {
namespace {

using korvo_exchange::HOST_PAGE_BYTES;
using korvo_package::Binding;
using korvo_package::HostSlice;
using korvo_package::RegionSlice;

// A binding in its stage: its start in host memory and in the image, and whether its image end
// fits 64 bits (then so does every slice's).
struct PlacedBinding {
  std::uint64_t page_base = 0;
  std::uint64_t image_base = 0;
  bool image_fits = false;
};

PlacedBinding place_at(const StageCursor& cursor, std::uint64_t size) {
  return {.page_base = align_up(cursor.page_cursor, HOST_BINDING_ALIGNMENT),
          .image_base = cursor.image_cursor,
          .image_fits = korvo_exchange::checked_add(cursor.image_cursor, size).has_value()};
}

// The cursor after a binding that the stage's plan has placed: its end and image end fit.
StageCursor cursor_after(const PlacedBinding& place, std::uint64_t size) {
  return {.page_cursor = narrow_sum<std::uint32_t>(place.page_base, size).value(),
          .image_cursor = korvo_exchange::checked_add(place.image_base, size).value()};
}

// A slice whose every check passes whatever its neighbours hold: its host offset, tile and size
// fit their widths, its run fits the host offsets and the image, and every chunk of its plan is
// encodable (so its planning cannot fail, and the tile-to-host plan need not be made at all).
struct PlainSlice {
  std::uint32_t host_offset;
  std::uint16_t tile;
  std::uint32_t bytes;
};

// Inlined, so that the answer stays in registers: returned through memory, its parts written
// one by one and read back at once would stall every slice.
[[gnu::always_inline]] inline std::optional<PlainSlice> plain_slice(const RegionSlice& slice,
                                                                    const PlacedBinding& place,
                                                                    HostDirection direction) {
  using namespace korvo_exchange;
  const auto host_offset = host_offset_at(place.page_base, slice.file_offset);
  const auto tile = checked_narrow<std::uint16_t>(slice.tile);
  const auto bytes = checked_narrow<std::uint32_t>(slice.size);
  if (!place.image_fits || !host_offset || !tile || !bytes) {
    return std::nullopt;
  }
  const bool plans =
      direction == HostDirection::ToTile
          ? host_to_tile_transfer_is_valid(slice.tile_address, *host_offset, *bytes) &&
                host_to_tile_chunks_encode(*tile, slice.tile_address, *host_offset, *bytes)
          : tile_to_host_transfer_is_valid(slice.tile_address, *host_offset, *bytes) &&
                tile_to_host_chunks_encode(*tile, *host_offset, *bytes);
  if (!plans) {
    return std::nullopt;
  }
  return PlainSlice{.host_offset = *host_offset, .tile = *tile, .bytes = *bytes};
}

StageCounts plain_slice_counts(const PlainSlice& plain, HostDirection direction) {
  const std::uint32_t last = plain.host_offset + (plain.bytes - 1);
  return {.transfers = direction == HostDirection::ToTile
                           ? korvo_exchange::host_transfer_chunk_count(
                                 plain.host_offset, plain.bytes,
                                 korvo_exchange::HOST_TO_TILE_LONG_MAX_BYTES)
                           : 1,
          .slices = last / HOST_PAGE_BYTES - plain.host_offset / HOST_PAGE_BYTES + 1};
}

// Where a part writes: at the end of a vector, or at its final place in one already sized.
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

// The records of a plain slice, with no check left to make: the sums below stay inside the run
// and the image end that plain_slice found to fit.
template <class Transfers, class Slices>
void write_plain_slice(const PlainSlice& plain, const RegionSlice& slice,
                       const PlacedBinding& place, HostDirection direction, Transfers& transfers,
                       Slices& slices) {
  std::uint32_t page = plain.host_offset / HOST_PAGE_BYTES;
  std::uint32_t page_offset = plain.host_offset % HOST_PAGE_BYTES;
  std::uint64_t file_offset = place.image_base + slice.file_offset;
  for (std::uint32_t left = plain.bytes; left != 0; ++page, page_offset = 0) {
    const std::uint32_t count = std::min(left, HOST_PAGE_BYTES - page_offset);
    slices.put(HostSlice{
        .page = page, .page_offset = page_offset, .file_offset = file_offset, .size = count});
    file_offset += count;
    left -= count;
  }
  if (direction == HostDirection::ToHost) {
    transfers.put(HostTransfer{.direction = HostDirection::ToHost,
                               .physical_tile = plain.tile,
                               .tile_address = slice.tile_address,
                               .host_offset = plain.host_offset,
                               .bytes = plain.bytes});
    return;
  }
  // Plain, so every chunk is encodable and the walk cannot fail; the headers are not kept.
  [[maybe_unused]] const auto planned = korvo_exchange::for_each_host_to_tile_chunk(
      plain.tile, slice.tile_address, plain.host_offset, plain.bytes,
      [&transfers, tile = plain.tile](const korvo_exchange::HostTransferChunk& chunk) {
        transfers.put(HostTransfer{.direction = HostDirection::ToTile,
                                   .physical_tile = tile,
                                   .tile_address = chunk.tile_address,
                                   .host_offset = chunk.host_offset,
                                   .bytes = chunk.bytes});
      });
}

// Counts the records of bindings [first, last) from `cursor`, or returns the first error of
// their slices. Slices that are not plain go through the checked step into `scratch`.
std::expected<StageCounts, RuntimeError> count_bindings(std::span<const Binding> bindings,
                                                        std::size_t first, std::size_t last,
                                                        StageCursor cursor,
                                                        HostDirection direction,
                                                        HostStage& scratch) {
  StageCounts counts;
  for (std::size_t index = first; index < last; ++index) {
    prefetch_slices_ahead(bindings, index);
    const Binding& binding = bindings[index];
    const std::uint64_t size = binding_size(binding).value();
    const PlacedBinding place = place_at(cursor, size);
    for (const RegionSlice& slice : binding.slices) {
      if (const auto plain = plain_slice(slice, place, direction)) {
        const StageCounts slice_counts = plain_slice_counts(*plain, direction);
        counts.transfers += slice_counts.transfers;
        counts.slices += slice_counts.slices;
        continue;
      }
      scratch.transfers.clear();
      scratch.slices.clear();
      if (auto placed = place_region_slice(scratch, direction, place.page_base, place.image_base,
                                           slice);
          !placed) {
        return std::unexpected(placed.error());
      }
      counts.transfers += scratch.transfers.size();
      counts.slices += scratch.slices.size();
    }
    if (!place.image_fits) {
      break;  // the caller reports the image overflow after this binding's slices
    }
    cursor = cursor_after(place, size);
  }
  return counts;
}

// Writes the records of bindings [first, last) from `cursor`, none of whose slices is refused.
template <class Transfers, class Slices>
void write_bindings(std::span<const Binding> bindings, std::size_t first, std::size_t last,
                    StageCursor cursor, HostDirection direction, Transfers& transfers,
                    Slices& slices) {
  HostStage scratch;
  for (std::size_t index = first; index < last; ++index) {
    prefetch_slices_ahead(bindings, index);
    const Binding& binding = bindings[index];
    const std::uint64_t size = binding_size(binding).value();
    const PlacedBinding place = place_at(cursor, size);
    for (const RegionSlice& slice : binding.slices) {
      if (const auto plain = plain_slice(slice, place, direction)) {
        write_plain_slice(*plain, slice, place, direction, transfers, slices);
        continue;
      }
      scratch.transfers.clear();
      scratch.slices.clear();
      // Counting the stage has run this slice through the same checks, which it passed.
      [[maybe_unused]] const auto placed =
          place_region_slice(scratch, direction, place.page_base, place.image_base, slice);
      for (const HostTransfer& transfer : scratch.transfers) {
        transfers.put(transfer);
      }
      for (const HostSlice& host_slice : scratch.slices) {
        slices.put(host_slice);
      }
    }
    cursor = cursor_after(place, size);
  }
}

// Runs `part(p)` for p in [0, parts): the last on the calling thread, the others on threads of
// their own. An exception (memory exhaustion) of any part is thrown again once all are done.
template <class Part>
void run_parts(std::size_t parts, const Part& part) {
  std::vector<std::exception_ptr> failures(parts);
  std::vector<std::thread> threads;
  threads.reserve(parts - 1);
  const auto guarded = [&part, &failures](std::size_t p) {
    try {
      part(p);
    } catch (...) {
      failures[p] = std::current_exception();
    }
  };
  for (std::size_t p = 0; p + 1 < parts; ++p) {
    threads.emplace_back(guarded, p);
  }
  guarded(parts - 1);
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) {
      std::rethrow_exception(failure);
    }
  }
}

std::string_view image_overflow_message(HostDirection direction) {
  return direction == HostDirection::ToTile ? HOST_INPUT_SIZE_OVERFLOW : HOST_OUTPUT_SIZE_OVERFLOW;
}

}  // namespace

std::expected<StagePlan, RuntimeError> plan_host_stage(std::span<const Binding> bindings,
                                                       HostDirection direction,
                                                       std::uint32_t threads) {
  const std::size_t part_count =
      std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(bindings.size(), 1));
  StagePlan plan;
  if (part_count > 1) {
    plan.parts.resize(part_count);
  }
  // The sequential walk: every binding is sized and placed, its errors first whatever the slices
  // hold. With one part it also counts, while the binding's slices are in the cache.
  HostStage scratch;
  StageCursor cursor;
  std::optional<std::size_t> image_overflow;
  std::size_t next_part = 0;
  for (std::size_t index = 0; index < bindings.size(); ++index) {
    prefetch_slices_ahead(bindings, index);
    const Binding& binding = bindings[index];
    const auto size = binding_size(binding);
    if (!size) {
      return std::unexpected(size.error());
    }
    const PlacedBinding place = place_at(cursor, *size);
    const auto end = narrow_sum<std::uint32_t>(place.page_base, *size);
    if (!end) {
      return std::unexpected(end.error());
    }
    // Part p starts at binding p * n / parts; parts are no more than bindings, so each starts at
    // a binding of its own.
    if (next_part < plan.parts.size() && index == next_part * bindings.size() / part_count) {
      plan.parts[next_part++] = StagePart{.first_binding = index, .start = cursor};
    }
    if (part_count == 1 && !plan.refusal && !image_overflow) {
      const auto counts = count_bindings(bindings, index, index + 1, cursor, direction, scratch);
      if (!counts) {
        plan.refusal = counts.error();
      } else {
        plan.records.transfers += counts->transfers;
        plan.records.slices += counts->slices;
      }
    }
    if (!place.image_fits && !image_overflow) {
      image_overflow = index;
    }
    cursor.page_cursor = *end;
    if (place.image_fits) {
      cursor.image_cursor += *size;
    }
  }
  plan.end = cursor.page_cursor;
  if (part_count == 1) {
    if (!plan.refusal && image_overflow) {
      plan.refusal = RuntimeError::fixed(image_overflow_message(direction));
    }
    return plan;
  }

  // Each part counts its bindings up to an image overflow, on a thread of its own; the first
  // refusal in stage order is that of the first part that has one.
  std::vector<std::expected<StageCounts, RuntimeError>> counts(part_count, StageCounts{});
  const std::size_t counted_end = image_overflow ? *image_overflow + 1 : bindings.size();
  run_parts(part_count, [&](std::size_t p) {
    HostStage part_scratch;
    const std::size_t first = std::min(plan.parts[p].first_binding, counted_end);
    const std::size_t last =
        std::min(p + 1 < part_count ? plan.parts[p + 1].first_binding : bindings.size(), counted_end);
    counts[p] = count_bindings(bindings, first, last, plan.parts[p].start, direction, part_scratch);
  });
  for (std::size_t p = 0; p < part_count; ++p) {
    if (!counts[p]) {
      plan.refusal = counts[p].error();
      return plan;
    }
    plan.parts[p].records_before = plan.records;
    plan.records.transfers += counts[p]->transfers;
    plan.records.slices += counts[p]->slices;
  }
  if (image_overflow) {
    plan.refusal = RuntimeError::fixed(image_overflow_message(direction));
  }
  return plan;
}

void write_host_stage(std::span<const Binding> bindings, HostDirection direction,
                      const StagePlan& plan, const HostTransfer& command, bool trailing_command,
                      std::vector<HostTransfer>& transfers, std::vector<HostSlice>& slices) {
  const std::size_t leading = bindings.empty() ? 0 : 1;
  const std::size_t transfer_count = leading + plan.records.transfers + (trailing_command ? 1 : 0);
  if (plan.parts.empty()) {
    transfers.clear();
    slices.clear();
    transfers.reserve(transfer_count);
    slices.reserve(plan.records.slices);
    if (leading != 0) {
      transfers.push_back(command);
    }
    AppendTo<HostTransfer> to_transfers{&transfers};
    AppendTo<HostSlice> to_slices{&slices};
    write_bindings(bindings, 0, bindings.size(), StageCursor{}, direction, to_transfers, to_slices);
  } else {
    // Sized first, so that every part writes straight into its final place; a vector of the same
    // size as before is not written twice.
    transfers.resize(transfer_count);
    slices.resize(plan.records.slices);
    transfers.front() = command;
    run_parts(plan.parts.size(), [&](std::size_t p) {
      const StagePart& part = plan.parts[p];
      const std::size_t last =
          p + 1 < plan.parts.size() ? plan.parts[p + 1].first_binding : bindings.size();
      WriteAt<HostTransfer> to_transfers{transfers.data() + leading +
                                         part.records_before.transfers};
      WriteAt<HostSlice> to_slices{slices.data() + part.records_before.slices};
      write_bindings(bindings, part.first_binding, last, part.start, direction, to_transfers,
                     to_slices);
    });
  }
  if (trailing_command) {
    if (plan.parts.empty()) {
      transfers.push_back(command);
    } else {
      transfers.back() = command;
    }
  }
}

}  // namespace korvo_runtime::detail
