/*
 * Writes one stage with a team: the caller sizes both vectors and stores the commands, then the
 * members take pieces and write each at the offset its count gave. Pieces share no records, so
 * they need no lock and may finish in any order.
 */
#include "layout/write_stage_parts.hpp"

#include <cstddef>
#include <vector>

#include "layout/place_bindings.hpp"
#include "layout/stage_walk.hpp"
#include "layout/streamed_records.hpp"
#include "layout/thread_team.hpp"
#include "layout/write_binding_records.hpp"

namespace korvo_runtime::detail {

void write_stage_parts(const StageToWrite& stage, const HostTransfer& command, ThreadTeam& team) {
  const CountedStage& counted = *stage.counted;
  const std::size_t leading = stage.bindings.empty() ? 0 : 1;
  const std::size_t trailing = stage.trailing_command ? 1 : 0;
  const bool every_plain = counted.records.checked_slices == 0;
  std::vector<HostTransfer>& transfers = *stage.transfers;
  std::vector<korvo_package::HostSlice>& slices = *stage.slices;
  const std::size_t transfer_count =
      stage_transfers(leading != 0, counted.records, stage.trailing_command);
  // Must precede the resizes, which change the sizes it tests.
  const bool streamed =
      every_plain && streams_stage(transfers, transfer_count, slices, counted.records.slices);
  // Both vectors get their final size before any piece takes a pointer into them.
  transfers.resize(transfer_count);
  slices.resize(counted.records.slices);
  if (leading != 0) {
    transfers.front() = command;
  }
  if (trailing != 0) {
    transfers.back() = command;
  }
  team.share(counted.parts.size(), [&](std::size_t p) {
    const PartStart& part = counted.parts[p];
    // With a leading command and 10 transfers in earlier pieces, this piece starts at index 11.
    HostTransfer* const part_transfers =
        transfers.data() + leading + part.records_before.transfers;
    korvo_package::HostSlice* const part_slices = slices.data() + part.records_before.slices;
    const auto write = [&](auto to_transfers, auto to_slices) {
      StageRecords scratch;
      PlacementCursor at = part.start;
      for_direction(stage.direction, [&](auto constant) {
        write_bindings_until<constant()>(
            stage.bindings, counted.part_end(p, stage.bindings.size()), every_plain, at, scratch,
            to_transfers, to_slices, [&stage](std::size_t index, const HostBindingPlacement& place) {
              // Each binding belongs to one piece, so members store to different elements.
              if (stage.placement != nullptr) {
                stage.placement->bindings[index] = place;
              }
            });
      });
    };
    if (streamed) {
      write(StreamTo<HostTransfer>{part_transfers},
            StreamTo<korvo_package::HostSlice>{part_slices});
      // A fence orders only its own thread's stores, so each piece ends with one on the member
      // that wrote it, before the team counts that member as done.
      end_streamed_records();
    } else {
      write(WriteAt<HostTransfer>{part_transfers}, WriteAt<korvo_package::HostSlice>{part_slices});
    }
  });
}

}  // namespace korvo_runtime::detail
