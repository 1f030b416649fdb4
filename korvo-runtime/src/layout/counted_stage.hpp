#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "korvo_runtime/runtime_error.hpp"
#include "layout/host_area.hpp"
#include "layout/place_bindings.hpp"

namespace korvo_runtime::detail {

// The records that region slices write into a stage: transfers and host slices; and how many of
// the slices took the checked step, since with none the stage is written without testing any
// slice again.
struct RecordCounts {
  std::size_t transfers = 0;
  std::size_t slices = 0;
  std::size_t checked_slices = 0;

  RecordCounts& operator+=(const RecordCounts& more) {
    transfers += more.transfers;
    slices += more.slices;
    checked_slices += more.checked_slices;
    return *this;
  }
};

// The transfers of a stage: the command read first when it has bindings, then the records of its
// slices, then the command read again when it has a trailing one.
[[nodiscard]] inline std::size_t stage_transfers(bool has_bindings, const RecordCounts& records,
                                                 bool trailing_command) {
  return (has_bindings ? 1 : 0) + records.transfers + (trailing_command ? 1 : 0);
}

// Where a piece of a stage's bindings that a member of a team writes starts: its first binding,
// where the placement stands there, and the records of the bindings before it.
struct PartStart {
  std::size_t first_binding = 0;
  PlacementCursor start{};
  RecordCounts records_before{};
};

// What counting a stage found: where its bindings end, and either how many records their slices
// write or the first error among those slices in stage order.
struct CountedStage {
  std::uint32_t end = HOST_BINDING_ALIGNMENT;
  RecordCounts records{};
  std::optional<RuntimeError> refusal{};
  std::vector<PartStart> parts{};  // the pieces, when counted on threads; else none

  // The bindings of piece p: from parts[p].first_binding up to this.
  [[nodiscard]] std::size_t part_end(std::size_t p, std::size_t bindings) const {
    return p + 1 < parts.size() ? parts[p + 1].first_binding : bindings;
  }
};

}  // namespace korvo_runtime::detail
