#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "korvo_package/binding.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/records/host_transfer.hpp"
#include "korvo_runtime/runtime_error.hpp"
#include "layout/checked_host_stage.hpp"
#include "layout/counted_stage.hpp"
#include "layout/place_bindings.hpp"

namespace korvo_runtime::detail {

// A walk that places and counts a stage's bindings from `start`, in steps: where the placement
// stands, and what the bindings placed so far write or the first refusal among them. How it
// walks stands in count_walk.cpp, so that its loops are made in one place.
class CountWalk {
 public:
  // `placement`, when given, receives every binding's placement as the walk makes it.
  CountWalk(std::span<const korvo_package::Binding> bindings, HostDirection direction,
            HostDirectionPlacement* placement,
            PlacementCursor start = PlacementCursor{.end = HOST_BINDING_ALIGNMENT})
      : bindings_(bindings), direction_(direction), placement_(placement), at_(start) {
    if (placement_ != nullptr) {
      placement_->bindings.resize(bindings.size());
    }
  }

  // Places and counts the bindings up to `stop`; false, with the error kept, when placing one
  // fails.
  bool count_until(std::size_t stop);

  const std::optional<RuntimeError>& error() const { return error_; }

  CountedStage counted() && {
    counted_.end = at_.end;
    if (placement_ != nullptr) {
      placement_->end = at_.end;
    }
    return std::move(counted_);
  }

 private:
  template <HostDirection Direction>
  bool count_until(std::size_t stop);

  std::span<const korvo_package::Binding> bindings_;
  HostDirection direction_;
  HostDirectionPlacement* placement_;
  PlacementCursor at_;
  CountedStage counted_{};
  StageRecords scratch_{};
  std::optional<RuntimeError> error_{};
};

}  // namespace korvo_runtime::detail
