#include "layout/count_host_stages.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "korvo_exchange/encoding/host_packet.hpp"
#include "layout/checked_host_stage.hpp"
#include "layout/host_bindings_extent.hpp"
#include "layout/place_bindings.hpp"
#include "layout/plain_slice.hpp"
#include "layout/stage_walk.hpp"
#include "layout/thread_team.hpp"

namespace korvo_runtime::detail {
namespace {

using korvo_package::Binding;
using korvo_package::RegionSlice;

// The records of a binding at host offset `base` whose slices are all plain, and its size, in
// one walk over its slices; false, with `counts` and `size` partly summed, at the first slice
// that is not plain. A plain slice's end cannot overflow.
template <HostDirection Direction>
bool count_plain_binding(const Binding& binding, std::uint64_t base, RecordCounts& counts,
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
std::expected<RecordCounts, RuntimeError> count_binding(const Binding& binding,
                                                        const HostBindingPlacement& place,
                                                        StageRecords& scratch) {
  RecordCounts counts;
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

// The walk of count_host_stages over one stage, made in turns: where the placement stands, and
// what the bindings placed so far write or the first refusal among them.
class CountWalk {
 public:
  // `placement`, when given, receives every binding's placement as the walk makes it.
  CountWalk(std::span<const Binding> bindings, HostDirection direction,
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

  CountedStage counted() && {
    counted_.end = at_.end;
    if (placement_ != nullptr) {
      placement_->end = at_.end;
    }
    return std::move(counted_);
  }

 private:
  // A binding whose slices are all plain is counted in the walk that sizes it, before it is
  // placed; its counts are taken once it is. Any other goes through count_binding once placed.
  // Counting stops at the first refusal; the placement still runs on, since an error of placing
  // a later binding comes first.
  template <HostDirection Direction>
  bool count_until(std::size_t stop) {
    const std::span<const Binding> bindings = bindings_;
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

  std::span<const Binding> bindings_;
  HostDirection direction_;
  HostDirectionPlacement* placement_;
  PlacementCursor at_{.end = HOST_BINDING_ALIGNMENT};
  CountedStage counted_{};
  StageRecords scratch_{};
  std::optional<RuntimeError> error_{};
};

}  // namespace

std::expected<CountedStages, RuntimeError> count_host_stages(std::span<const Binding> inputs,
                                                             std::span<const Binding> outputs,
                                                             HostPlacement* placement) {
  CountWalk input_walk(inputs, HostDirection::ToTile,
                       placement != nullptr ? &placement->inputs : nullptr);
  CountWalk output_walk(outputs, HostDirection::ToHost,
                        placement != nullptr ? &placement->outputs : nullptr);
  // An error of placing the inputs comes before any of the outputs, so the outputs stop at
  // theirs and the inputs walk on.
  bool outputs_walk = true;
  in_turns(std::max(inputs.size(), outputs.size()), [&](std::size_t stop) {
    if (!input_walk.count_until(std::min(stop, inputs.size()))) {
      return false;
    }
    outputs_walk = outputs_walk && output_walk.count_until(std::min(stop, outputs.size()));
    return true;
  });
  for (const CountWalk* walk : {&input_walk, &output_walk}) {
    if (walk->error()) {
      return std::unexpected(*walk->error());
    }
  }
  return CountedStages{.inputs = std::move(input_walk).counted(),
                       .outputs = std::move(output_walk).counted()};
}

CountedStage count_stage_in_parts(std::span<const Binding> bindings, HostDirection direction,
                                  const HostDirectionPlacement& placement, ThreadTeam& team,
                                  std::span<const std::uint32_t> block_plain) {
  // Part p starts at binding p * n / parts; with no more parts than bindings, each has one.
  const std::size_t part_count = team.parts_for(bindings.size());
  CountedStage stage{.end = placement.end};
  stage.parts.resize(part_count);
  for (std::size_t p = 0; p < part_count; ++p) {
    stage.parts[p].first_binding = p * bindings.size() / part_count;
  }
  std::vector<std::expected<RecordCounts, RuntimeError>> counts(part_count, RecordCounts{});
  team.run(part_count, [&](std::size_t p) {
    StageRecords scratch;
    // Summed in a local and stored once: the parts' counts lie side by side, and a store to
    // them for every binding would pass their cache lines from core to core.
    RecordCounts part;
    for (std::size_t index = stage.parts[p].first_binding;
         index < stage.part_end(p, bindings.size()); ++index) {
      const HostBindingPlacement& place = placement.bindings[index];
      if (!block_plain.empty() && block_plain[index] != NOT_BLOCK_PLAIN &&
          std::uint64_t{place.host_offset} + place.size <= korvo_exchange::SHORT_HOST_OFFSET_END) {
        part.transfers += block_plain[index];
        part.slices += block_plain[index];
        continue;
      }
      prefetch_slices_ahead(bindings, index);
      const auto binding = for_direction(direction, [&](auto constant) {
        return count_binding<constant()>(bindings[index], place, scratch);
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
      stage.refusal = counts[p].error();
      return stage;
    }
    stage.parts[p].records_before = stage.records;
    stage.records += *counts[p];
  }
  return stage;
}

}  // namespace korvo_runtime::detail
