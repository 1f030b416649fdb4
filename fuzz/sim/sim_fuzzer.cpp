// Fuzz target of the exchange model: each input becomes one bounded executable graph, drawn as
// the layout target draws it. Every layout the builder accepts runs in the model, whole or
// split, and must verify, or report conflicts this harness confirms in the graph itself, or be
// refused for a reason this harness confirms too.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "graph_from_input.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_sim/memory/tile_blocks.hpp"
#include "korvo_sim/memory/tile_memory.hpp"
#include "korvo_sim/run/run_layout.hpp"
#include "require.hpp"

namespace {

using korvo_runtime::ExecutableGraph;
using korvo_runtime::HostDirection;
using korvo_runtime::HostLayout;
using korvo_runtime::HostTransfer;
using korvo_sim::ConflictKind;
using korvo_sim::CallStage;
using korvo_sim::LayoutConflict;
using korvo_sim::RunError;
using korvo_sim::SliceRef;

// Areas and tensors up to this size run; the hostile offsets near 512 MiB that the builder
// accepts would make every input cost a gigabyte.
constexpr std::uint64_t RUN_LIMIT = std::uint64_t{64} << 20;

const korvo_package::RegionSlice* slice_of(const ExecutableGraph& graph, const SliceRef& ref) {
  const auto& bindings = ref.stage == CallStage::Input ? graph.host_inputs : graph.host_outputs;
  if (ref.binding >= bindings.size() || ref.slice >= bindings[ref.binding].slices.size()) {
    return nullptr;
  }
  return &bindings[ref.binding].slices[ref.slice];
}

bool shares(const korvo_package::RegionSlice& slice, std::uint32_t tile, std::uint64_t start,
            std::uint64_t end) {
  return slice.tile == tile && slice.tile_address < end && start < slice.tile_address + slice.size;
}

// Recomputed from the graph and the layout, not from the finder's records.
bool confirmed(const ExecutableGraph& graph, const HostLayout& layout,
               const LayoutConflict& conflict) {
  const korvo_package::RegionSlice* slice = slice_of(graph, conflict.slice);
  if (slice == nullptr || conflict.bytes == 0 ||
      !shares(*slice, conflict.tile, conflict.tile_address,
              conflict.tile_address + conflict.bytes)) {
    return false;
  }
  if (conflict.kind == ConflictKind::OverlappingSlices) {
    const korvo_package::RegionSlice* other =
        conflict.other ? slice_of(graph, *conflict.other) : nullptr;
    return other != nullptr && other != slice && conflict.other->stage == conflict.slice.stage &&
           shares(*other, conflict.tile, conflict.tile_address,
                  conflict.tile_address + conflict.bytes);
  }
  const bool input = conflict.slice.stage == CallStage::Input;
  const auto& transfers = input ? layout.inputs : layout.outputs;
  if (!conflict.command_read || *conflict.command_read >= transfers.size()) {
    return false;
  }
  const HostTransfer& read = transfers[*conflict.command_read];
  if (read.direction != HostDirection::CommandRead || conflict.tile != 0 ||
      conflict.tile_address < read.tile_address || conflict.tile_address >= read.tile_address + 4) {
    return false;
  }
  // Input: a transfer wrote the word's bytes before the read; output: one reads them after.
  for (std::size_t k = 0; k < transfers.size(); ++k) {
    const HostTransfer& t = transfers[k];
    const bool in_order = input ? k < *conflict.command_read : k > *conflict.command_read;
    if (in_order && t.direction != HostDirection::CommandRead && t.physical_tile == 0 &&
        t.tile_address < read.tile_address + 4 &&
        read.tile_address < std::uint64_t{t.tile_address} + t.bytes) {
      return true;
    }
  }
  return false;
}

// The tile has no free run of `bytes` bytes on the 8-byte grid, region slices and command words
// taken, found by marking every taken byte.
bool tile_is_full(const ExecutableGraph& graph, const HostLayout& layout, std::uint32_t tile,
                  std::uint64_t bytes) {
  std::vector<bool> taken(korvo_sim::TILE_MEMORY_BYTES);
  const auto take = [&](std::uint64_t start, std::uint64_t size) {
    for (std::uint64_t a = start; a < start + size && a < taken.size(); ++a) {
      taken[a] = true;
    }
  };
  for (const auto* bindings : {&graph.host_inputs, &graph.host_outputs}) {
    for (const auto& binding : *bindings) {
      for (const auto& slice : binding.slices) {
        if (slice.tile == tile) {
          take(slice.tile_address, slice.size);
        }
      }
    }
  }
  for (const auto* transfers : {&layout.inputs, &layout.outputs}) {
    for (const HostTransfer& t : *transfers) {
      if (t.direction == HostDirection::CommandRead && tile == 0) {
        take(t.tile_address, 4);
      }
    }
  }
  std::uint64_t run = 0;
  for (std::uint64_t a = 0; a < taken.size(); ++a) {
    run = taken[a] ? 0 : (run == 0 && a % 8 != 0 ? 0 : run + 1);
    if (run >= bytes) {
      return false;
    }
  }
  return true;
}

// The layout could make the model take more tile memory than it holds: counted generously, two
// blocks for each host output slice and, for each program, two blocks and one per 4 KiB of a
// packet area of a header per 32 bytes, besides the windows of all tiles.
bool could_pass_tile_memory(const ExecutableGraph& graph, const HostLayout& layout) {
  std::uint64_t blocks = std::uint64_t{korvo_sim::MODEL_TILE_COUNT} * 4;
  for (const auto& binding : graph.host_outputs) {
    blocks += 2 * binding.slices.size();
  }
  for (const auto* transfers : {&layout.inputs, &layout.outputs}) {
    for (const HostTransfer& t : *transfers) {
      blocks += 2 * (2 + 8 * (t.bytes / 32 + 3) / korvo_sim::TileMemory::BLOCK_BYTES);
    }
  }
  return blocks > korvo_sim::MAX_TILE_MEMORY_BLOCKS;
}

// A refusal is confirmed when the layout really asks for what the model cannot give: an output
// outside tile memory or more tile memory than the model holds, a transfer whose program the
// assemblers refuse, a full tile.
bool confirmed_refusal(const ExecutableGraph& graph, const HostLayout& layout,
                       const RunError& error) {
  switch (error.kind) {
    case RunError::Kind::Placement:
      if (error.message == korvo_sim::TILE_MEMORY_PAST_LIMIT) {
        return could_pass_tile_memory(graph, layout);
      }
      return std::ranges::any_of(graph.host_outputs, [](const korvo_package::Binding& binding) {
        return std::ranges::any_of(binding.slices, [](const korvo_package::RegionSlice& slice) {
          return !korvo_sim::TileMemory::contains(slice.tile, slice.tile_address, slice.size);
        });
      });
    case RunError::Kind::Program:
      // The exchange library's own refusals: a send past tile memory.
      if (error.runtime && error.runtime->exchange_error()) {
        korvo_fuzz::require_exchange_error(*error.runtime->exchange_error());
      }
      return error.runtime.has_value();
    case RunError::Kind::NoRoom:
      return error.tile && error.packet_bytes &&
             tile_is_full(graph, layout, *error.tile, *error.packet_bytes);
    // A layout the builder made keeps every rule and delivers the command word.
    case RunError::Kind::Tensors:
    case RunError::Kind::Staging:
    case RunError::Kind::Model:
    case RunError::Kind::Layout:
    case RunError::Kind::CommandWord:
      return false;
  }
  return false;
}

std::uint64_t tensor_bytes(const std::vector<korvo_sim::HostTensor>& tensors) {
  std::uint64_t bytes = 0;
  for (const auto& tensor : tensors) {
    bytes += tensor.size();
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvo_fuzz::FuzzInput in(data, size);
  const ExecutableGraph graph = korvo_fuzz::graph_from_input(in);
  const bool split = in.flag();
  const auto layout = korvo_runtime::build_host_layout(graph);
  if (!layout || std::uint64_t{layout->protocol.pages.size()} * 4096 > RUN_LIMIT) {
    return 0;
  }
  const auto inputs = korvo_sim::seeded_tensors(graph.host_inputs, size);
  const auto outputs = korvo_sim::seeded_tensors(graph.host_outputs, ~size);
  if (tensor_bytes(inputs) + tensor_bytes(outputs) > RUN_LIMIT) {
    return 0;
  }
  const auto run = korvo_sim::run_host_layout(graph, *layout, inputs, outputs, {.split = split});
  if (!run) {
    korvo_fuzz::require(confirmed_refusal(graph, *layout, run.error()),
                        "the model runs the layout, not: " + run.error().message);
    return 0;
  }
  for (const LayoutConflict& conflict : run->conflicts) {
    korvo_fuzz::require(confirmed(graph, *layout, conflict),
                        "the graph has the conflict " + korvo_sim::conflict_text(graph, conflict));
  }
  if (run->conflicts.empty()) {
    korvo_fuzz::require(
        !run->mismatch,
        "a layout without conflicts verifies, not: " +
            (run->mismatch ? korvo_sim::mismatch_text(graph, *run->mismatch) : std::string()));
  }
  return 0;
}
