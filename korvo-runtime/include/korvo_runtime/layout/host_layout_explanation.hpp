#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvo_exchange/planning/plan_refusal.hpp"
#include "korvo_package/binding.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/runtime_error.hpp"

namespace korvo_runtime {

// The part of a layout where it was refused: one direction's bindings and their slices, the
// command page after them, or the phase count of the call.
enum class HostLayoutStage : std::uint8_t {
  HostInputs = 0,
  HostOutputs = 1,
  CommandPage = 2,
  PhaseCount = 3
};

// The chunk of a slice's plan at which planning stopped: its number in the plan (from 0) and
// its place.
struct HostLayoutChunk {
  std::uint64_t index = 0;
  korvo_exchange::PlanStop place{};

  friend bool operator==(const HostLayoutChunk&, const HostLayoutChunk&) = default;
};

// Where and why `build_host_layout` refuses a graph. `slice` is set for a refused region slice
// (with `chunk` when planning stopped at one of its chunks); a binding that cannot be sized or
// placed has `binding` alone.
struct HostLayoutExplanation {
  RuntimeError error;  // exactly what build_host_layout returns for the graph
  HostLayoutStage stage = HostLayoutStage::HostInputs;
  std::optional<std::uint64_t> binding{};  // index in the stage's bindings
  std::string binding_name{};
  std::optional<std::uint64_t> slice{};  // index in the binding's region slices
  std::optional<korvo_package::RegionSlice> region_slice{};
  std::optional<HostLayoutChunk> chunk{};
  std::string reason{};  // the rule and the values it compared

  // The places and the reason as lines, outermost first, e.g.
  // `in host input 1 "weights", slice 1 (tile 1, tile address 0x53e00, ...)`.
  [[nodiscard]] std::vector<std::string> notes() const;

  friend bool operator==(const HostLayoutExplanation&, const HostLayoutExplanation&) = default;
};

// Why `build_host_layout` refuses `graph`, or nothing when it lays the graph out.
[[nodiscard]] std::optional<HostLayoutExplanation> explain_host_layout(
    const ExecutableGraph& graph);

}  // namespace korvo_runtime
