#include "layout/write_host_stages.hpp"

#include <algorithm>
#include <cstddef>
#include <expected>
#include <optional>

#include "layout/host_bindings_extent.hpp"
#include "layout/place_bindings.hpp"
#include "layout/stage_walk.hpp"
#include "layout/streamed_records.hpp"
#include "layout/write_binding_records.hpp"
#include "layout/write_stage_parts.hpp"

namespace korvo_runtime::detail {
namespace {

using korvo_package::Binding;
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
  std::optional<WriteWalk> walks[2];
  std::size_t bindings = 0;
  for (std::size_t s = 0; s < 2; ++s) {
    const StageToWrite& stage = s == 0 ? inputs : outputs;
    if (!stage.counted->parts.empty() && stage.placement != nullptr && team != nullptr) {
      write_stage_parts(stage, command, *team);
      continue;
    }
    walks[s].emplace(stage, command);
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
