#include "layout/count_stages_on_team.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "layout/count_walk.hpp"
#include "layout/host_bindings_extent.hpp"
#include "layout/place_bindings.hpp"
#include "layout/plain_slice.hpp"
#include "layout/thread_team.hpp"

namespace korvo_runtime::detail {
namespace {

using korvo_package::Binding;

// Pieces of the bindings that the members take one at a time, a few for each member.
constexpr std::size_t PIECES_PER_MEMBER = 16;

// One direction's bindings [first, last) in one piece.
struct PieceRun {
  std::size_t first = 0;
  std::size_t last = 0;
  std::uint64_t end = 0;    // where its last binding ends when its first starts at host offset 0
  std::uint64_t image = 0;  // the image size of its bindings
  bool block_plain = true;  // every binding block plain, so one record of each kind a slice
  RecordCounts records{};   // its records, once known
  PlacementCursor start{};  // where the stage's placement stands at its first binding

  [[nodiscard]] bool empty() const { return first == last; }
};

// Sizes the bindings of `run` from host offset 0 and image offset 0, and finds whether they are
// all block plain (and their records then), while each binding's slices are in the cache. False
// when a binding may be refused: its size overflows, it would end past 32 bits, or the image
// size overflows.
bool size_run(std::span<const Binding> bindings, HostDirection direction, PieceRun& run) {
  for (std::size_t index = run.first; index < run.last; ++index) {
    prefetch_slices_ahead(bindings, index);
    std::optional<std::uint64_t> size;
    if (run.block_plain) {
      size = block_plain_size(bindings[index], direction);
      run.block_plain = size.has_value();
      run.records.transfers += run.block_plain ? bindings[index].slices.size() : 0;
      run.records.slices += run.block_plain ? bindings[index].slices.size() : 0;
    }
    if (!size) {
      const auto sized = reasoned_binding_size(bindings[index]);
      if (!sized) {
        return false;
      }
      size = *sized;
    }
    // Below 2^32 all along, or refused: every end past that is refused in the end as well.
    const std::uint64_t base =
        align_up(static_cast<std::uint32_t>(run.end), HOST_BINDING_ALIGNMENT);
    const auto image = korvo_exchange::checked_add(run.image, *size);
    if (*size > UINT32_MAX || base + *size > UINT32_MAX || !image) {
      return false;
    }
    run.end = base + *size;
    run.image = *image;
  }
  return true;
}

// Sets where each run of one direction starts, end to end from host offset 64: a binding starts
// at the 64-aligned end of the one before it, so a run placed from 0 lies at the same offsets
// from the 64-aligned end of the run before it. Returns where the last run ends, or nothing
// when an end passes 32 bits or the image size overflows. A block-plain run that ends past the
// Short reach is left to be counted.
std::optional<std::uint32_t> start_runs(std::span<std::array<PieceRun, 2>> runs, std::size_t d) {
  PlacementCursor at{.end = HOST_BINDING_ALIGNMENT};
  for (std::array<PieceRun, 2>& piece : runs) {
    PieceRun& run = piece[d];
    if (run.empty()) {
      continue;
    }
    run.start = PlacementCursor{.index = run.first, .end = at.end, .image = at.image};
    const std::uint64_t end = align_up(at.end, HOST_BINDING_ALIGNMENT) + run.end;
    const auto image = korvo_exchange::checked_add(at.image, run.image);
    if (end > UINT32_MAX || !image) {
      return std::nullopt;
    }
    at = PlacementCursor{.index = run.last, .end = static_cast<std::uint32_t>(end), .image = *image};
    if (end > korvo_exchange::SHORT_HOST_OFFSET_END) {
      run.block_plain = false;
    }
  }
  return at.end;
}

}  // namespace

std::optional<CountedStages> count_stages_on_team(const ExecutableGraph& graph, ThreadTeam& team) {
  const std::array<std::span<const Binding>, 2> stages = {graph.host_inputs, graph.host_outputs};
  constexpr std::array<HostDirection, 2> DIRECTIONS = {HostDirection::ToTile,
                                                       HostDirection::ToHost};
  const std::size_t inputs = stages[0].size();
  const std::size_t total = inputs + stages[1].size();
  const std::size_t pieces = std::clamp<std::size_t>(total, 1, team.members() * PIECES_PER_MEMBER);
  std::vector<std::array<PieceRun, 2>> runs(pieces);
  std::vector<unsigned char> refused(pieces, 0);
  const auto any_refused = [&refused] { return std::ranges::find(refused, 1) != refused.end(); };
  team.share(pieces, [&](std::size_t p) {
    const std::size_t first = p * total / pieces;
    const std::size_t last = (p + 1) * total / pieces;
    std::array<PieceRun, 2> local{};
    local[0].first = std::min(first, inputs);
    local[0].last = std::min(last, inputs);
    local[1].first = std::max(first, inputs) - inputs;
    local[1].last = std::max(last, inputs) - inputs;
    for (std::size_t d = 0; d < 2; ++d) {
      if (!size_run(stages[d], DIRECTIONS[d], local[d])) {
        refused[p] = 1;
        return;
      }
    }
    runs[p] = local;
  });
  if (any_refused()) {
    return std::nullopt;
  }
  CountedStages counted;
  for (std::size_t d = 0; d < 2; ++d) {
    const auto end = start_runs(runs, d);
    if (!end) {
      return std::nullopt;
    }
    (d == 0 ? counted.inputs : counted.outputs).end = *end;
  }
  // Any other run is counted from where it starts, reading its slices again.
  const auto counted_later = [](const PieceRun& run) { return !run.empty() && !run.block_plain; };
  if (std::ranges::any_of(runs, [&](const std::array<PieceRun, 2>& piece) {
        return counted_later(piece[0]) || counted_later(piece[1]);
      })) {
    team.share(pieces, [&](std::size_t p) {
      for (std::size_t d = 0; d < 2; ++d) {
        PieceRun& run = runs[p][d];
        if (!counted_later(run)) {
          continue;
        }
        CountWalk walk(stages[d], DIRECTIONS[d], nullptr, run.start);
        if (!walk.count_until(run.last)) {
          refused[p] = 1;
          return;
        }
        const CountedStage piece = std::move(walk).counted();
        if (piece.refusal) {
          refused[p] = 1;
          return;
        }
        run.records = piece.records;
      }
    });
    if (any_refused()) {
      return std::nullopt;
    }
  }
  // Each piece's records follow those of the pieces before it.
  for (std::size_t d = 0; d < 2; ++d) {
    CountedStage& stage = d == 0 ? counted.inputs : counted.outputs;
    for (const std::array<PieceRun, 2>& piece : runs) {
      const PieceRun& run = piece[d];
      if (run.empty()) {
        continue;
      }
      stage.parts.push_back(
          PartStart{.first_binding = run.first, .start = run.start, .records_before = stage.records});
      stage.records += run.records;
    }
  }
  return counted;
}

}  // namespace korvo_runtime::detail
