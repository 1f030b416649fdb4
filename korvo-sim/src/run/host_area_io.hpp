#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/staging/host_staging.hpp"
#include "korvo_runtime/staging/prepared_host_exchange.hpp"
#include "korvo_sim/run/host_tensors.hpp"
#include "korvo_sim/run/run_error.hpp"

namespace korvo_sim::detail {

// The host exchange area a layout needs, as HostExchangeArea checks it, and the placement of
// the graph's bindings the area is staged by: that of a prepared exchange, which also stages and
// collects, or one made for a layout alone.
struct AreaPlan {
  const korvo_runtime::PreparedHostExchange* prepared = nullptr;
  korvo_runtime::HostPlacement own_placement{};  // without a prepared exchange
  std::size_t bytes = 0;                         // the layout's pages
  std::optional<std::size_t> command_word{};     // where the command word lies

  [[nodiscard]] const korvo_runtime::HostPlacement& placement() const {
    return prepared != nullptr ? prepared->placement() : own_placement;
  }
};

[[nodiscard]] std::expected<AreaPlan, RunError> plan_area(
    const korvo_runtime::ExecutableGraph& graph, const korvo_runtime::HostLayout& layout);
[[nodiscard]] std::expected<AreaPlan, RunError> plan_area(
    const korvo_runtime::PreparedHostExchange& prepared);

// Writes `command_word` and stages `inputs` into `area`: the plan's bytes, all zero.
[[nodiscard]] std::expected<void, RunError> stage_area(const AreaPlan& plan,
                                                       const korvo_runtime::HostLayout& layout,
                                                       std::uint32_t command_word,
                                                       std::span<const HostTensor> inputs,
                                                       std::span<std::byte> area);

// Sizes `outputs`, whose tensors keep their memory, for collecting the host outputs into them:
// once every output slice is collected, they hold what collecting into zero tensors gives.
// Without a call nothing is collected, and they are the zero tensors.
void prepare_outputs(const korvo_runtime::ExecutableGraph& graph, const AreaPlan& plan,
                     const korvo_runtime::HostLayout& layout, std::vector<HostTensor>& outputs);

// What collects the host outputs from `area` into `tensors`, or its refusal.
[[nodiscard]] std::expected<korvo_runtime::HostOutputCollector, RunError> output_collector(
    const AreaPlan& plan, const korvo_runtime::HostLayout& layout, std::span<const std::byte> area,
    std::span<const std::span<std::byte>> tensors);

// Where byte `byte_offset` of binding `binding` of one stage lies in the area: the index of the
// call's host slice that carries it and its host offset, or nothing when no slice does.
struct HostPlace {
  std::size_t host_slice = 0;
  std::uint64_t host_offset = 0;
};
[[nodiscard]] std::optional<HostPlace> host_place(const korvo_runtime::HostPlacement& placement,
                                                  const korvo_runtime::HostLayout& layout,
                                                  bool outputs, std::size_t binding,
                                                  std::uint64_t byte_offset);

// The index of the call's host slice of one stage that covers `host_offset` of the area.
[[nodiscard]] std::optional<std::size_t> host_slice_at(const korvo_runtime::HostLayout& layout,
                                                       bool outputs, std::uint64_t host_offset);

}  // namespace korvo_sim::detail
