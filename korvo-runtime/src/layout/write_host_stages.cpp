/*
 * Fills the transfer and slice vectors of the input and output stages from their earlier counts. A
 * stage counted in pieces is handed whole to the team; any other gets a walk that sizes its
 * vectors and puts the leading command on construction, writes bindings up to rising stops, and is
 * closed by one finishing call. When both stages have walks, they advance alternately, each
 * keeping its own cursor and sinks between turns.
 */
#include "layout/write_host_stages.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "layout/place_bindings.hpp"
#include "layout/stage_walk.hpp"
#include "layout/streamed_records.hpp"
#include "layout/write_binding_records.hpp"
#include "layout/write_stage_parts.hpp"

namespace korvo_runtime::detail {
namespace {

using korvo_package::HostSlice;

// The one-thread write of one stage, made in turns: where the placement stands and where the
// records go. When there are bindings, the command first, then the records of the bindings,
// then the command again when the stage has a trailing one.
class WriteWalk {
 public:
  WriteWalk(const StageToWrite& stage, const HostTransfer& command)
      : stage_(stage),
        command_(command),
        every_plain_(stage.counted->records.checked_slices == 0),
        to_transfers_{stage.transfers},
        to_slices_{stage.slices} {
    std::vector<HostTransfer>& transfers = *stage.transfers;
    std::vector<HostSlice>& slices = *stage.slices;
    const std::size_t leading = stage.bindings.empty() ? 0 : 1;
    const std::size_t transfer_count =
        stage_transfers(leading != 0, stage.counted->records, stage.trailing_command);
    const std::size_t slice_count = stage.counted->records.slices;
    // Decided before the vectors are resized or cleared, since the test looks at the sizes they
    // still have from earlier use.
    streamed_ = every_plain_ && streams_stage(transfers, transfer_count, slices, slice_count);
    if (streamed_) {
      // Neither resize can grow here, so nothing is reallocated and the pointers taken below stay
      // valid until the last record.
      transfers.resize(transfer_count);
      slices.resize(slice_count);
      if (leading != 0) {
        transfers.front() = command;
      }
      stream_transfers_.next = transfers.data() + leading;
      stream_slices_.next = slices.data();
      return;
    }
    // Clearing keeps the memory, and reserving the counted sizes first spares the appends below
    // from reallocating midway.
    transfers.clear();
    slices.clear();
    transfers.reserve(transfer_count);
    slices.reserve(slice_count);
    if (leading != 0) {
      transfers.push_back(command);
    }
  }

  std::size_t bindings() const { return stage_.bindings.size(); }

  // The records of the bindings up to `stop`.
  void write_until(std::size_t stop) {
    // A stage walked here had its placements handed out while it was counted, so they are dropped.
    const auto ignore = [](std::size_t, const HostBindingPlacement&) {};
    // The argument's type carries the direction, which is why a lambda parameter can serve as a
    // template argument.
    for_direction(stage_.direction, [&](auto constant) {
      if (streamed_) {
        // Streaming was chosen only with every slice plain, hence the literal true.
        write_bindings_until<constant()>(stage_.bindings, stop, true, at_, scratch_,
                                         stream_transfers_, stream_slices_, ignore);
      } else {
        write_bindings_until<constant()>(stage_.bindings, stop, every_plain_, at_, scratch_,
                                         to_transfers_, to_slices_, ignore);
      }
    });
  }

  void finish() {
    if (streamed_) {
      // The fence comes after the last streamed record; the trailing command is then an ordinary
      // store into the last element, which the resize left room for.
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
  StageToWrite stage_;
  HostTransfer command_;
  bool every_plain_;
  bool streamed_ = false;
  PlacementCursor at_{.end = HOST_BINDING_ALIGNMENT};
  AppendTo<HostTransfer> to_transfers_;
  AppendTo<HostSlice> to_slices_;
  StreamTo<HostTransfer> stream_transfers_{};
  StreamTo<HostSlice> stream_slices_{};
  StageRecords scratch_{};
};

}  // namespace

void write_host_stages(const StageToWrite& inputs, const StageToWrite& outputs,
                       const HostTransfer& command, ThreadTeam* team) {
  // Stays empty for a stage the team has written, and the loops below skip it.
  std::optional<WriteWalk> walks[2];
  std::size_t bindings = 0;
  for (std::size_t s = 0; s < 2; ++s) {
    const StageToWrite& stage = s == 0 ? inputs : outputs;
    if (!stage.counted->parts.empty() && team != nullptr) {
      write_stage_parts(stage, command, *team);
      continue;
    }
    walks[s].emplace(stage, command);
    // Turns run to the longer stage. With 100 inputs and 70 outputs the stops are 64 and 100, and
    // the outputs' second stop is cut to 70.
    bindings = std::max(bindings, stage.bindings.size());
  }
  in_turns(bindings, [&walks](std::size_t stop) {
    for (std::optional<WriteWalk>& walk : walks) {
      if (walk) {
        walk->write_until(std::min(stop, walk->bindings()));
      }
    }
    return true;
  });
  for (std::optional<WriteWalk>& walk : walks) {
    if (walk) {
      walk->finish();
    }
  }
}

}  // namespace korvo_runtime::detail
