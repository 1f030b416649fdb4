#include "layout/host_stage.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "detail/narrow.hpp"
#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/planning/chunk_count.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "layout/checked_host_stage.hpp"
#include "layout/host_bindings_extent.hpp"
#include "layout/place_bindings.hpp"
#include "layout/streamed_records.hpp"
#include "layout/thread_team.hpp"

namespace korvo_runtime::detail {
namespace {

using korvo_exchange::HOST_PAGE_BYTES;
using korvo_package::Binding;
using korvo_package::HostSlice;
using korvo_package::RegionSlice;

// A slice whose every check passes whatever its neighbours hold: its tile, file offset and size
// fit their widths, its run fits the host offsets below the Short headers' reach, and its
// transfer is valid with every chunk encodable (so its planning cannot fail, and the
// tile-to-host plan need not be made at all).
struct PlainSlice {
  std::uint32_t host_offset;
  std::uint16_t tile;
  std::uint32_t bytes;
};

// The values of `slice` of the binding at host offset `base`, exact when the slice is plain.
[[gnu::always_inline]] inline PlainSlice plain_values(const RegionSlice& slice,
                                                      std::uint64_t base) {
  return PlainSlice{.host_offset = static_cast<std::uint32_t>(base + slice.file_offset),
                    .tile = static_cast<std::uint16_t>(slice.tile),
                    .bytes = static_cast<std::uint32_t>(slice.size)};
}

// Whether `slice` of the binding at host offset `base`, whose plain_values are `plain`, is plain:
// exactly the values for which the direction's planner accepts the transfer and can encode
// every chunk of it (see host_to_tile_chunks_encode and tile_to_host_chunks_encode), tested at
// once. Inlined, and without optional values, so that everything stays in registers: values
// returned through memory, written one by one and read back at once, would stall every slice.
template <HostDirection Direction>
[[gnu::always_inline]] inline bool is_plain(const RegionSlice& slice, std::uint64_t base,
                                            const PlainSlice& plain) {
  using namespace korvo_exchange;
  // One mask test keeps the binding's start, the file offset and the size below the Short reach
  // (a power of two), so that the end formed in 64 bits below cannot wrap and all three narrow
  // exactly; an end within the reach ends the transfer where a Short header reaches.
  constexpr std::uint64_t PAST_SHORT_REACH = ~std::uint64_t{SHORT_HOST_OFFSET_END - 1};
  if (((base | slice.file_offset | slice.size) & PAST_SHORT_REACH) != 0 ||
      base + slice.file_offset + slice.size > SHORT_HOST_OFFSET_END ||
      slice.size == 0) {
    return false;
  }
  if constexpr (Direction == HostDirection::ToTile) {
    // Whole words from the 32-byte grid in both memories, and the whole run inside the host
    // exchange window: an address below it wraps far above.
    const std::uint32_t window_offset = slice.tile_address - HOST_EXCHANGE_WINDOW_BASE;
    return slice.tile <= MAX_HOST_TO_TILE_PHYSICAL_TILE &&
           ((plain.host_offset | slice.tile_address) % HOST_PACKET_ALIGNMENT | plain.bytes % 4) ==
               0 &&
           std::uint64_t{window_offset} + plain.bytes <=
               HOST_EXCHANGE_WINDOW_END - HOST_EXCHANGE_WINDOW_BASE;
  } else {
    // Whole words at word addresses, a tile end within 32 bits, and a tile that the closing
    // zero-byte read header can name.
    return slice.tile <= MAX_HOST_TO_TILE_PHYSICAL_TILE &&
           (plain.host_offset | slice.tile_address | plain.bytes) % 4 == 0 &&
           std::uint64_t{slice.tile_address} + plain.bytes <= UINT32_MAX;
  }
}

// Whether a plain slice stays in one page; if it does, it is one host slice, and for a host
// input on the 64-byte grid of at most one Long chunk, one chunk.
[[gnu::always_inline]] inline bool in_one_page(const PlainSlice& plain) {
  return plain.host_offset % HOST_PAGE_BYTES + plain.bytes <= HOST_PAGE_BYTES;
}
template <HostDirection Direction>
[[gnu::always_inline]] inline bool one_chunk(const PlainSlice& plain) {
  return Direction == HostDirection::ToHost ||
         ((plain.host_offset | plain.bytes) % 64 == 0 &&
          plain.bytes <= korvo_exchange::HOST_TO_TILE_LONG_MAX_BYTES);
}

template <HostDirection Direction>
[[gnu::always_inline]] inline void count_plain_slice(const PlainSlice& plain, StageCounts& counts) {
  if (in_one_page(plain) && one_chunk<Direction>(plain)) {
    ++counts.transfers;
    ++counts.slices;
    return;
  }
  const std::uint32_t last = plain.host_offset + (plain.bytes - 1);
  counts.slices += last / HOST_PAGE_BYTES - plain.host_offset / HOST_PAGE_BYTES + 1;
  counts.transfers += Direction == HostDirection::ToTile
                          ? korvo_exchange::host_transfer_chunk_count(
                                plain.host_offset, plain.bytes,
                                korvo_exchange::HOST_TO_TILE_LONG_MAX_BYTES)
                          : 1;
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
// that is_plain found to fit and the image end that the placement did.
template <HostDirection Direction, class Transfers, class Slices>
[[gnu::always_inline]] inline void write_plain_slice(const PlainSlice& plain,
                                                     const RegionSlice& slice,
                                                     std::uint64_t binding_image_offset,
                                                     Transfers& transfers, Slices& slices) {
  const std::uint64_t image_offset = binding_image_offset + slice.file_offset;
  const auto transfer = [&](std::uint32_t tile_address, std::uint32_t host_offset,
                            std::uint32_t bytes) {
    return HostTransfer{.direction = Direction,
                        .physical_tile = plain.tile,
                        .tile_address = tile_address,
                        .host_offset = host_offset,
                        .bytes = bytes};
  };
  if (in_one_page(plain) && one_chunk<Direction>(plain)) {
    slices.put(HostSlice{.page = plain.host_offset / HOST_PAGE_BYTES,
                         .page_offset = plain.host_offset % HOST_PAGE_BYTES,
                         .file_offset = image_offset,
                         .size = plain.bytes});
    transfers.put(transfer(slice.tile_address, plain.host_offset, plain.bytes));
    return;
  }
  std::uint32_t page = plain.host_offset / HOST_PAGE_BYTES;
  std::uint32_t page_offset = plain.host_offset % HOST_PAGE_BYTES;
  std::uint64_t file_offset = image_offset;
  for (std::uint32_t left = plain.bytes; left != 0; ++page, page_offset = 0) {
    const std::uint32_t count = std::min(left, HOST_PAGE_BYTES - page_offset);
    slices.put(HostSlice{
        .page = page, .page_offset = page_offset, .file_offset = file_offset, .size = count});
    file_offset += count;
    left -= count;
  }
  if constexpr (Direction == HostDirection::ToHost) {
    transfers.put(transfer(slice.tile_address, plain.host_offset, plain.bytes));
  } else {
    // Plain, so every chunk is encodable: the chunks are cut without their headers, which a
    // ToTile transfer does not keep, and without checks.
    std::uint32_t tile_address = slice.tile_address;
    std::uint32_t host_offset = plain.host_offset;
    for (std::uint32_t left = plain.bytes; left != 0;) {
      const std::uint32_t count = korvo_exchange::host_chunk_bytes(
          host_offset, left, korvo_exchange::HOST_TO_TILE_LONG_MAX_BYTES);
      transfers.put(transfer(tile_address, host_offset, count));
      tile_address += count;
      host_offset += count;
      left -= count;
    }
  }
}

// The records of a binding at host offset `base` whose slices are all plain, and its size, in
// one walk over its slices; false, with `counts` and `size` partly summed, at the first slice
// that is not plain. A plain slice's end cannot overflow.
template <HostDirection Direction>
bool count_plain_binding(const Binding& binding, std::uint64_t base, StageCounts& counts,
                         std::uint64_t& size) {
  for (const RegionSlice& slice : binding.slices) {
    const PlainSlice plain = plain_values(slice, base);
    if (!is_plain<Direction>(slice, base, plain)) {
      return false;
    }
    count_plain_slice<Direction>(plain, counts);
    size = std::max(size, slice.file_offset + slice.size);
  }
  return true;
}

// Counts the records of one placed binding, or returns the first error of its slices. Slices
// that are not plain go through the checked step into `scratch`.
template <HostDirection Direction>
std::expected<StageCounts, RuntimeError> count_binding(const Binding& binding,
                                                       const HostBindingPlacement& place,
                                                       HostStage& scratch) {
  StageCounts counts;
  for (const RegionSlice& slice : binding.slices) {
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

// Writes the records of a binding at host offset `base` and image offset `image` whose slices
// counting found all plain, without testing them again, and returns its size.
// A loop of its own, called once a binding, not merged into the walk over the bindings.
template <HostDirection Direction, class Transfers, class Slices>
[[gnu::noinline]] std::uint64_t write_plain_binding(const Binding& binding, std::uint64_t base,
                                                    std::uint64_t image, Transfers& transfers,
                                                    Slices& slices) {
  std::uint64_t size = 0;
  for (const RegionSlice& slice : binding.slices) {
    write_plain_slice<Direction>(plain_values(slice, base), slice, image, transfers, slices);
    size = std::max(size, slice.file_offset + slice.size);
  }
  return size;
}

// Writes the records of one placed binding, none of whose slices is refused.
template <HostDirection Direction, class Transfers, class Slices>
void write_binding(const Binding& binding, const HostBindingPlacement& place, HostStage& scratch,
                   Transfers& transfers, Slices& slices) {
  for (const RegionSlice& slice : binding.slices) {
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
    for (const HostSlice& host_slice : scratch.slices) {
      slices.put(host_slice);
    }
  }
}

// Calls `run` with the direction as a constant, so that each stage's loops are made for it.
template <class Run>
decltype(auto) for_direction(HostDirection direction, const Run& run) {
  if (direction == HostDirection::ToTile) {
    return run(std::integral_constant<HostDirection, HostDirection::ToTile>{});
  }
  return run(std::integral_constant<HostDirection, HostDirection::ToHost>{});
}

// The records of one placed binding, written without tests when no slice of the stage took the
// checked step.
template <class Transfers, class Slices>
void write_stage_binding(const Binding& binding, const HostBindingPlacement& place,
                         HostDirection direction, bool every_plain, HostStage& scratch,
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

std::string_view image_overflow_message(HostDirection direction) {
  return direction == HostDirection::ToTile ? HOST_INPUT_SIZE_OVERFLOW : HOST_OUTPUT_SIZE_OVERFLOW;
}

// The bindings of part p of `parts`: [first, last).
std::size_t part_end(const StagePlan& plan, std::size_t p, std::size_t bindings) {
  return p + 1 < plan.parts.size() ? plan.parts[p + 1].first_binding : bindings;
}

// Bindings that one stage walks before the other takes its turn: few enough that lines of the
// graph that hold slices of both stages, as graphs built binding by binding do, are still in the
// cache when the other stage reaches them.
constexpr std::size_t TURN_BINDINGS = 64;

// Runs `turn(stop)` for every multiple of TURN_BINDINGS up to `bindings`, then for `bindings`;
// stops when `turn` returns false.
template <class Turn>
void in_turns(std::size_t bindings, const Turn& turn) {
  for (std::size_t stop = 0; stop < bindings;) {
    stop = std::min(bindings, stop + TURN_BINDINGS);
    if (!turn(stop)) {
      return;
    }
  }
}

// The walk of plan_host_stage over one stage, made in turns.
class StageCount {
 public:
  // `placement`, when given, receives every binding's placement as the walk makes it.
  StageCount(std::span<const Binding> bindings, HostDirection direction,
             HostDirectionPlacement* placement)
      : bindings_(bindings), direction_(direction), placement_(placement) {
    if (placement_ != nullptr) {
      placement_->bindings.resize(bindings.size());
    }
  }

  // Places and counts the bindings up to `stop`; false, with the error kept, when placing one
  // fails.
  bool count_until(std::size_t stop) {
    return for_direction(direction_,
                         [&](auto constant) { return count_until<constant()>(stop); });
  }

  const std::optional<RuntimeError>& error() const { return error_; }

  StagePlan plan() && {
    plan_.end = at_.end;
    if (placement_ != nullptr) {
      placement_->end = at_.end;
    }
    return std::move(plan_);
  }

 private:
  // A binding whose slices are all plain is counted in the walk that sizes it, before it is
  // placed; its counts are taken once it is. Any other goes through count_binding once placed.
  // Counting stops at the first refusal; the placement still runs on, since an error of placing
  // a later binding comes first.
  template <HostDirection Direction>
  bool count_until(std::size_t stop) {
    const std::span<const Binding> bindings = bindings_;
    StageCounts records = plan_.records;
    bool refused = plan_.refusal.has_value();
    // The counts of the binding being placed when the walk that sized it counted them.
    StageCounts walked{};
    bool walked_plain = false;
    auto counted = place_sized_bindings_until(
        bindings, stop, image_overflow_message(Direction), at_,
        [&](std::size_t index, std::uint64_t base,
            std::uint64_t) -> std::expected<std::uint64_t, LayoutRefusal> {
          prefetch_slices_ahead(bindings, index);
          StageCounts counts;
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
            plan_.refusal = counts.error();
            refused = true;
            return;
          }
          records += *counts;
        });
    plan_.records = records;
    if (!counted) {
      error_ = counted.error().error;
      return false;
    }
    return true;
  }

  std::span<const Binding> bindings_;
  HostDirection direction_;
  HostDirectionPlacement* placement_;
  PlacementCursor at_{.end = HOST_BINDING_ALIGNMENT};
  StagePlan plan_{};
  HostStage scratch_{};
  std::optional<RuntimeError> error_{};
};

}  // namespace

std::uint32_t block_plain_slices(const Binding& binding, HostDirection direction) {
  return for_direction(direction, [&](auto constant) -> std::uint32_t {
    constexpr HostDirection Direction = constant();
    if (binding.slices.size() >= NOT_BLOCK_PLAIN) {
      return NOT_BLOCK_PLAIN;
    }
    for (const RegionSlice& slice : binding.slices) {
      // At host offset 0 every test of is_plain but the reach is that at any start on the
      // 64-byte grid; the reach is the binding end's to meet.
      if (!is_plain<Direction>(slice, 0, plain_values(slice, 0)) ||
          slice.file_offset % 64 + slice.size > 64 ||
          (Direction == HostDirection::ToTile && (slice.file_offset | slice.size) % 64 != 0)) {
        return NOT_BLOCK_PLAIN;
      }
    }
    return static_cast<std::uint32_t>(binding.slices.size());
  });
}

std::expected<StagePlans, RuntimeError> plan_host_stages(std::span<const Binding> inputs,
                                                         std::span<const Binding> outputs,
                                                         HostPlacement* placement) {
  StageCount input_count(inputs, HostDirection::ToTile,
                         placement != nullptr ? &placement->inputs : nullptr);
  StageCount output_count(outputs, HostDirection::ToHost,
                          placement != nullptr ? &placement->outputs : nullptr);
  // An error of placing the inputs comes before any of the outputs, so the outputs stop at
  // theirs and the inputs walk on.
  bool outputs_walk = true;
  in_turns(std::max(inputs.size(), outputs.size()), [&](std::size_t stop) {
    if (!input_count.count_until(std::min(stop, inputs.size()))) {
      return false;
    }
    outputs_walk = outputs_walk && output_count.count_until(std::min(stop, outputs.size()));
    return true;
  });
  for (const StageCount* count : {&input_count, &output_count}) {
    if (count->error()) {
      return std::unexpected(*count->error());
    }
  }
  return StagePlans{.inputs = std::move(input_count).plan(),
                    .outputs = std::move(output_count).plan()};
}

StagePlan plan_host_stage(std::span<const Binding> bindings, HostDirection direction,
                          const HostDirectionPlacement& placement, ThreadTeam& team,
                          std::span<const std::uint32_t> block_plain) {
  // Part p starts at binding p * n / parts; with no more parts than bindings, each has one.
  const std::size_t part_count = team.parts_for(bindings.size());
  StagePlan plan{.end = placement.end};
  plan.parts.resize(part_count);
  for (std::size_t p = 0; p < part_count; ++p) {
    plan.parts[p].first_binding = p * bindings.size() / part_count;
  }
  std::vector<std::expected<StageCounts, RuntimeError>> counts(part_count, StageCounts{});
  team.run(part_count, [&](std::size_t p) {
    HostStage scratch;
    // Summed in a local and stored once: the parts' counts lie side by side, and a store to
    // them for every binding would pass their cache lines from core to core.
    StageCounts part;
    for (std::size_t index = plan.parts[p].first_binding;
         index < part_end(plan, p, bindings.size()); ++index) {
      const HostBindingPlacement& place = placement.bindings[index];
      if (!block_plain.empty() && block_plain[index] != NOT_BLOCK_PLAIN &&
          std::uint64_t{place.host_offset} + place.size <= korvo_exchange::SHORT_HOST_OFFSET_END) {
        part.transfers += block_plain[index];
        part.slices += block_plain[index];
        continue;
      }
      prefetch_slices_ahead(bindings, index);
      const auto binding = for_direction(direction, [&](auto constant) {
        return count_binding<constant()>(bindings[index], placement.bindings[index], scratch);
      });
      if (!binding) {
        counts[p] = std::unexpected(binding.error());
        return;
      }
      part += *binding;
    }
    counts[p] = part;
  });
  for (std::size_t p = 0; p < part_count; ++p) {
    if (!counts[p]) {
      plan.refusal = counts[p].error();
      return plan;
    }
    plan.parts[p].records_before = plan.records;
    plan.records += *counts[p];
  }
  return plan;
}

namespace {

// Whether a stage of plain slices is stored past the cache: a large one that fits the records its
// vectors held before is overwritten in place, and shrinking the vectors writes nothing.
bool streams_stage(const std::vector<HostTransfer>& transfers, std::size_t transfer_count,
                   const std::vector<HostSlice>& slices, std::size_t slice_count) {
  return transfers.size() >= transfer_count && slices.size() >= slice_count &&
         transfer_count * sizeof(HostTransfer) + slice_count * sizeof(HostSlice) >=
             STREAMED_STAGE_BYTES &&
         streams_to(transfers.data()) && streams_to(slices.data());
}

// The single-threaded write of one stage, made in turns: when there are bindings, the command
// first, then the records of the bindings, then the command again when the stage has a trailing
// one.
class StageWrite {
 public:
  StageWrite(const StageTarget& stage, const HostTransfer& command)
      : stage_(stage),
        command_(command),
        every_plain_(stage.plan->records.checked_slices == 0),
        to_transfers_{stage.transfers},
        to_slices_{stage.slices} {
    std::vector<HostTransfer>& transfers = *stage.transfers;
    std::vector<HostSlice>& slices = *stage.slices;
    const std::size_t leading = stage.bindings.empty() ? 0 : 1;
    const std::size_t transfer_count =
        stage_transfers(leading != 0, stage.plan->records, stage.trailing_command);
    const std::size_t slice_count = stage.plan->records.slices;
    streamed_ = every_plain_ && streams_stage(transfers, transfer_count, slices, slice_count);
    if (streamed_) {
      transfers.resize(transfer_count);
      slices.resize(slice_count);
      if (leading != 0) {
        transfers.front() = command;
      }
      stream_transfers_.next = transfers.data() + leading;
      stream_slices_.next = slices.data();
      return;
    }
    transfers.clear();
    slices.clear();
    transfers.reserve(transfer_count);
    slices.reserve(slice_count);
    if (leading != 0) {
      transfers.push_back(command);
    }
  }

  std::size_t bindings() const { return stage_.bindings.size(); }

  // The records of the bindings up to `stop`, placed again: placing cannot fail a second time.
  // Plain bindings are written in the walk that sizes them.
  void write_until(std::size_t stop) {
    for_direction(stage_.direction, [&](auto constant) {
      if (streamed_) {
        write_plain_until<constant()>(stop, stream_transfers_, stream_slices_);
      } else if (every_plain_) {
        write_plain_until<constant()>(stop, to_transfers_, to_slices_);
      } else {
        write_checked_until<constant()>(stop);
      }
    });
  }

  void finish() {
    if (streamed_) {
      end_streamed_records();
      if (stage_.trailing_command) {
        stage_.transfers->back() = command_;
      }
      return;
    }
    if (stage_.trailing_command) {
      stage_.transfers->push_back(command_);
    }
  }

 private:
  template <HostDirection Direction, class Transfers, class Slices>
  void write_plain_until(std::size_t stop, Transfers& transfers, Slices& slices) {
    const std::span<const Binding> bindings = stage_.bindings;
    [[maybe_unused]] const auto written = place_sized_bindings_until(
        bindings, stop, image_overflow_message(Direction), at_,
        [&](std::size_t index, std::uint64_t base,
            std::uint64_t image) -> std::expected<std::uint64_t, LayoutRefusal> {
          prefetch_slices_ahead(bindings, index);
          return write_plain_binding<Direction>(bindings[index], base, image, transfers, slices);
        },
        [](std::size_t, const HostBindingPlacement&) {});
  }

  template <HostDirection Direction>
  void write_checked_until(std::size_t stop) {
    const std::span<const Binding> bindings = stage_.bindings;
    [[maybe_unused]] const auto written = place_sized_bindings_until(
        bindings, stop, image_overflow_message(Direction), at_, binding_size_ahead(bindings),
        [&](std::size_t index, const HostBindingPlacement& place) {
          write_binding<Direction>(bindings[index], place, scratch_, to_transfers_, to_slices_);
        });
  }

  StageTarget stage_;
  HostTransfer command_;
  bool every_plain_;
  bool streamed_ = false;
  PlacementCursor at_{.end = HOST_BINDING_ALIGNMENT};
  AppendTo<HostTransfer> to_transfers_;
  AppendTo<HostSlice> to_slices_;
  StreamTo<HostTransfer> stream_transfers_{};
  StreamTo<HostSlice> stream_slices_{};
  HostStage scratch_{};
};

// A stage whose plan has several parts: sized first, so that every part writes straight into its
// final place on a member of `team` of its own; a vector of the same size as before is not
// written twice, and a large stage of plain slices that fits it is stored past the cache.
void write_in_parts(const StageTarget& stage, const HostTransfer& command, ThreadTeam& team) {
  const StagePlan& plan = *stage.plan;
  const std::size_t leading = stage.bindings.empty() ? 0 : 1;
  const std::size_t trailing = stage.trailing_command ? 1 : 0;
  const bool every_plain = plan.records.checked_slices == 0;
  std::vector<HostTransfer>& transfers = *stage.transfers;
  std::vector<HostSlice>& slices = *stage.slices;
  const std::size_t transfer_count =
      stage_transfers(leading != 0, plan.records, stage.trailing_command);
  const bool streamed =
      every_plain && streams_stage(transfers, transfer_count, slices, plan.records.slices);
  transfers.resize(transfer_count);
  slices.resize(plan.records.slices);
  if (leading != 0) {
    transfers.front() = command;
  }
  if (trailing != 0) {
    transfers.back() = command;
  }
  team.run(plan.parts.size(), [&](std::size_t p) {
    const StagePart& part = plan.parts[p];
    HostTransfer* const part_transfers =
        transfers.data() + leading + part.records_before.transfers;
    HostSlice* const part_slices = slices.data() + part.records_before.slices;
    const auto write = [&](auto to_transfers, auto to_slices) {
      HostStage scratch;
      for (std::size_t index = part.first_binding;
           index < part_end(plan, p, stage.bindings.size()); ++index) {
        prefetch_slices_ahead(stage.bindings, index);
        write_stage_binding(stage.bindings[index], stage.placement->bindings[index],
                            stage.direction, every_plain, scratch, to_transfers, to_slices);
      }
    };
    if (streamed) {
      write(StreamTo<HostTransfer>{part_transfers}, StreamTo<HostSlice>{part_slices});
      end_streamed_records();
    } else {
      write(WriteAt<HostTransfer>{part_transfers}, WriteAt<HostSlice>{part_slices});
    }
  });
}

}  // namespace

void write_host_stages(const StageTarget& inputs, const StageTarget& outputs,
                       const HostTransfer& command, ThreadTeam* team) {
  std::optional<StageWrite> writes[2];
  std::size_t bindings = 0;
  for (std::size_t s = 0; s < 2; ++s) {
    const StageTarget& stage = s == 0 ? inputs : outputs;
    if (!stage.plan->parts.empty() && stage.placement != nullptr && team != nullptr) {
      write_in_parts(stage, command, *team);
      continue;
    }
    writes[s].emplace(stage, command);
    bindings = std::max(bindings, stage.bindings.size());
  }
  in_turns(bindings, [&writes](std::size_t stop) {
    for (std::optional<StageWrite>& write : writes) {
      if (write) {
        write->write_until(std::min(stop, write->bindings()));
      }
    }
    return true;
  });
  for (std::optional<StageWrite>& write : writes) {
    if (write) {
      write->finish();
    }
  }
}

}  // namespace korvo_runtime::detail
