#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_sim/memory/tile_memory.hpp"
#include "korvo_sim/model/exchange_model.hpp"
#include "korvo_sim/run/host_tensors.hpp"
#include "korvo_sim/run/mismatch.hpp"
#include "korvo_sim/run/run_layout.hpp"

namespace korvo_sim::detail {

// What a run has to check its bytes against.
struct RunView {
  const korvo_runtime::ExecutableGraph& graph;
  const korvo_runtime::HostLayout& layout;
  const korvo_runtime::HostPlacement& placement;
  const ExchangeModel& model;
  std::span<const ProgramRun> programs;
};

// The first byte of a host input that is not at its region slice.
[[nodiscard]] std::optional<Mismatch> check_inputs(const RunView& run,
                                                   std::span<const HostTensor> inputs);

// Proves, as the host outputs are collected, that every byte of every host output's region
// slices came back as its tile holds it, looking at each collected piece while it is still in
// the caches. Where it cannot, check_outputs finds the first wrong byte: pieces of a tensor that
// overlap or come back out of order, region slices of one binding that overlap, bytes of a
// region slice that no piece brought back, or a byte that differs.
class OutputProof {
 public:
  OutputProof(std::span<const korvo_package::Binding> outputs, const TileMemory& memory);

  // `piece` was just collected into tensor `tensor` from byte `offset` on.
  void take(std::span<const std::byte> piece, std::size_t tensor, std::uint64_t offset);
  // Whether check_outputs would find no wrong byte.
  [[nodiscard]] bool proven() const { return !broken_ && covered_ == region_bytes_; }

 private:
  // A region slice as the bytes [start, end) of its binding's tensor.
  struct Region {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint32_t tile = 0;
    std::uint32_t tile_address = 0;
  };

  const TileMemory& memory_;
  std::vector<Region> regions_;          // by binding, each binding's by start
  std::vector<std::size_t> first_;       // each binding's first region, and the end of the last
  std::vector<std::size_t> next_;        // per binding, the first region a later piece can reach
  std::vector<std::uint64_t> taken_to_;  // per binding, the end of its last piece
  std::uint64_t region_bytes_ = 0;
  std::uint64_t covered_ = 0;
  bool broken_ = false;
};

// The first byte of a host output that came back different from its region slice.
[[nodiscard]] std::optional<Mismatch> check_outputs(const RunView& run,
                                                    std::span<const HostTensor> outputs);

// The first packet of `stage` that wrote outside its places: a request outside every host
// input slice and command word of its tile, a tile-to-host packet outside every host output
// slice of the area.
[[nodiscard]] std::optional<Mismatch> check_writes(const RunView& run, CallStage stage);

}  // namespace korvo_sim::detail
