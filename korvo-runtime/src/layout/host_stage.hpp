#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "korvo_package/binding.hpp"
#include "korvo_package/host_exchange.hpp"
#include "korvo_runtime/records/host_transfer.hpp"
#include "korvo_runtime/runtime_error.hpp"
#include "layout/host_area.hpp"

namespace korvo_runtime::detail {

// The records that region slices write into a stage: transfers and host slices.
struct StageCounts {
  std::size_t transfers = 0;
  std::size_t slices = 0;
};

// Where the next binding of a stage goes: just past the last one placed, in host memory and in
// the stage's data image.
struct StageCursor {
  std::uint32_t page_cursor = HOST_BINDING_ALIGNMENT;
  std::uint64_t image_cursor = 0;
};

// A run of a stage's bindings that one thread writes, and where its records go.
struct StagePart {
  std::size_t first_binding = 0;
  StageCursor start{};
  StageCounts records_before{};
};

// What one walk over a stage's bindings found: where they end, and either how many records their
// slices write or the first error among those slices in stage order.
struct StagePlan {
  std::uint32_t end = HOST_BINDING_ALIGNMENT;
  StageCounts records{};
  std::optional<RuntimeError> refusal{};
  std::vector<StagePart> parts{};  // one per thread when it runs on several, else none
};

// Sizes and places the bindings of one direction (ToTile or ToHost) from host offset 64 and
// fails as `host_bindings_end` does; then counts what their slices write, on up to `threads`
// threads, or finds which slice the stage refuses first. A slice whose values the placement
// already proves valid is counted with one test and no per-slice check; any other goes through
// every check of the one-slice-at-a-time stage, in order.
[[nodiscard]] std::expected<StagePlan, RuntimeError> plan_host_stage(
    std::span<const korvo_package::Binding> bindings, HostDirection direction,
    std::uint32_t threads);

// Writes a stage that `plan` found no refusal in: when there are bindings, `command` first, then
// the records of every slice, then `command` again when `trailing_command` is set; the host
// slices go to `slices`. Both vectors are overwritten and keep their memory; on several threads
// each part writes its records in their final place.
void write_host_stage(std::span<const korvo_package::Binding> bindings, HostDirection direction,
                      const StagePlan& plan, const HostTransfer& command, bool trailing_command,
                      std::vector<HostTransfer>& transfers,
                      std::vector<korvo_package::HostSlice>& slices);

}  // namespace korvo_runtime::detail
