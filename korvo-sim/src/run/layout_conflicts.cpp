/*
 * Finds where a layout would let host data be overwritten in tile memory, and words each finding
 * for a message. Each stage's region slices become half-open tile ranges, which are tested against
 * the stage's command reads and then against one another. Input slices are never compared with
 * output slices. Findings refer to slices by stage, binding and slice index, so the text functions
 * need the same graph the findings came from.
 */
#include "korvo_sim/run/layout_conflicts.hpp"

#include <algorithm>
#include <limits>
#include <span>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/hex_text.hpp"
#include "korvo_runtime/programs/host_names.hpp"
#include "run/tile_places.hpp"

namespace korvo_sim {
namespace {

using korvo_runtime::HostDirection;
using korvo_runtime::HostTransfer;

using detail::COMMAND_WORD_BYTES;
using detail::COMMAND_WORD_TILE;
using detail::range_end;

// The tile memory [start, end) of one region slice of a stage.
struct SliceRange {
  std::uint32_t tile = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  SliceRef ref{};
};

std::span<const korvo_package::Binding> stage_bindings(const korvo_runtime::ExecutableGraph& graph,
                                                       CallStage stage) {
  return stage == CallStage::Input ? graph.host_inputs : graph.host_outputs;
}

std::vector<SliceRange> slice_ranges(const korvo_runtime::ExecutableGraph& graph,
                                     CallStage stage) {
  std::vector<SliceRange> ranges;
  const auto bindings = stage_bindings(graph, stage);
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    for (std::size_t s = 0; s < bindings[b].slices.size(); ++s) {
      const korvo_package::RegionSlice& slice = bindings[b].slices[s];
      // An empty slice occupies no memory; kept, one that starts inside another slice would be
      // reported as an overlap of 0 bytes.
      if (slice.size != 0) {
        ranges.push_back({slice.tile, slice.tile_address, range_end(slice.tile_address, slice.size),
                          SliceRef{stage, b, s}});
      }
    }
  }
  return ranges;
}

// One finding per slice that starts inside an earlier one of the same tile.
void append_overlaps(std::vector<SliceRange> slices, std::vector<LayoutConflict>& conflicts) {
  // Ordering by tile and then by start lets one pass find the overlaps, since a slice can only
  // start at or after those already seen on its tile. Slices with equal starts come in no fixed
  // order, so either may be named first.
  std::ranges::sort(slices, [](const SliceRange& a, const SliceRange& b) {
    return a.tile != b.tile ? a.tile < b.tile : a.start < b.start;
  });
  std::size_t holder = 0;  // the slice of the current tile that reaches furthest
  for (std::size_t i = 1; i < slices.size(); ++i) {
    const SliceRange& next = slices[i];
    if (next.tile != slices[holder].tile) {
      holder = i;
      continue;
    }
    // Comparing with the furthest-reaching slice, not the previous one, matters: with [0, 100),
    // [10, 20) and [50, 60), the third clashes with the first although it is clear of the second.
    // The findings are 10 bytes at 10 and 10 bytes at 50. Ranges that only meet, such as [0, 16)
    // and [16, 32), do not overlap.
    if (next.start < slices[holder].end) {
      conflicts.push_back(
          LayoutConflict{.kind = ConflictKind::OverlappingSlices,
                         .tile = next.tile,
                         .tile_address = next.start,
                         .bytes = std::min(next.end, slices[holder].end) - next.start,
                         .slice = slices[holder].ref,
                         .other = next.ref});
    }
    if (next.end > slices[holder].end) {
      holder = i;
    }
  }
}

bool touches(const HostTransfer& transfer, std::uint64_t start, std::uint64_t end) {
  return transfer.physical_tile == COMMAND_WORD_TILE && transfer.tile_address < end &&
         start < range_end(transfer.tile_address, transfer.bytes);
}

// A command read that follows a host input's transfer onto its word (input stage), or comes
// before a host output's transfer from it (output stage).
void append_command_word_conflicts(std::span<const HostTransfer> transfers, CallStage stage,
                                   const std::vector<SliceRange>& slices,
                                   std::vector<LayoutConflict>& conflicts) {
  const HostDirection data =
      stage == CallStage::Input ? HostDirection::ToTile : HostDirection::ToHost;
  for (std::size_t k = 0; k < transfers.size(); ++k) {
    if (transfers[k].direction != HostDirection::CommandRead) {
      continue;
    }
    const std::uint64_t start = transfers[k].tile_address;
    const std::uint64_t end = start + COMMAND_WORD_BYTES;
    // Order decides the harm. In the input stage, data that landed before the read is overwritten
    // by the word; in the output stage, the word destroys data that a later transfer has yet to
    // send. The first input transfer and the last output transfer therefore have nothing to be
    // compared with.
    const auto others = stage == CallStage::Input ? transfers.first(k) : transfers.subspan(k + 1);
    const bool clash = std::ranges::any_of(others, [&](const HostTransfer& t) {
      return t.direction == data && touches(t, start, end);
    });
    if (!clash) {
      continue;
    }
    // The clash only shows that some data transfer meets the word. The slices reported are found
    // by their own ranges, so a word that straddles two slices gives two findings, and one that
    // meets no slice gives none.
    for (const SliceRange& slice : slices) {
      if (slice.tile == COMMAND_WORD_TILE && slice.start < end && start < slice.end) {
        // The finding is clipped to the shared bytes: if the word covers [0x100, 0x104) and the
        // slice starts at 0x102 and runs past it, the finding is 2 bytes at 0x102.
        const std::uint64_t first = std::max(start, slice.start);
        conflicts.push_back(LayoutConflict{.kind = ConflictKind::CommandWord,
                                           .tile = COMMAND_WORD_TILE,
                                           .tile_address = first,
                                           .bytes = std::min(end, slice.end) - first,
                                           .slice = slice.ref,
                                           .command_read = k});
      }
    }
  }
}

}  // namespace

std::vector<LayoutConflict> find_layout_conflicts(const korvo_runtime::ExecutableGraph& graph,
                                                  const korvo_runtime::HostLayout& layout) {
  std::vector<LayoutConflict> conflicts;
  for (const CallStage stage : {CallStage::Input, CallStage::Output}) {
    std::vector<SliceRange> slices = slice_ranges(graph, stage);
    // This has to come before the overlap search, which takes the ranges over by move and leaves
    // nothing to rely on here.
    append_command_word_conflicts(stage == CallStage::Input ? layout.inputs : layout.outputs, stage,
                                  slices, conflicts);
    append_overlaps(std::move(slices), conflicts);
  }
  return conflicts;
}

std::string slice_text(const korvo_runtime::ExecutableGraph& graph, const SliceRef& slice) {
  const auto bindings = stage_bindings(graph, slice.stage);
  std::string text = slice.stage == CallStage::Input ? "host input " : "host output ";
  text += std::to_string(slice.binding);
  // An index past the graph's bindings leaves out the name instead of reading out of range.
  if (slice.binding < bindings.size()) {
    text += " (" + bindings[slice.binding].name + ")";
  }
  return text + " slice " + std::to_string(slice.slice);
}

std::string conflict_text(const korvo_runtime::ExecutableGraph& graph,
                          const LayoutConflict& conflict) {
  const std::string where = " on tile " + std::to_string(conflict.tile) + " at " +
                            korvo_exchange::hex_text(conflict.tile_address) + ", " +
                            std::to_string(conflict.bytes) + " bytes";
  if (conflict.kind == ConflictKind::CommandWord) {
    return std::string("the command word of ") +
           std::string(korvo_runtime::device_stage_name(conflict.slice.stage)) + " transfer " +
           std::to_string(conflict.command_read.value_or(0)) + " lands on " +
           slice_text(graph, conflict.slice) + where;
  }
  return slice_text(graph, conflict.slice) + " and " +
         slice_text(graph, conflict.other.value_or(SliceRef{})) + " overlap" + where;
}

}  // namespace korvo_sim
