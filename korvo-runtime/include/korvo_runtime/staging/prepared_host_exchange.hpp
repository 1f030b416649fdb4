#pragma once

#include <cstddef>
#include <expected>
#include <span>

#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/records/host_transfer.hpp"
#include "korvo_runtime/runtime_error.hpp"

namespace korvo_runtime {

// One copy of staging or collecting: a run of host slices that continue one another in their
// tensor and in the area, `bytes` bytes at `tensor_offset` of tensor `tensor` and at
// `host_offset` of the area. `first_slice` is the index of its first slice among the call's
// slices of its direction; the run holds the slices up to the next run's first.
struct HostCopyRun {
  std::size_t tensor = 0;
  std::size_t tensor_offset = 0;
  std::size_t host_offset = 0;
  std::size_t bytes = 0;
  std::size_t first_slice = 0;

  friend bool operator==(const HostCopyRun&, const HostCopyRun&) = default;
};

// A layout made ready for call after call: the layout, the placement of its graph's bindings and
// the copies that stage its inputs and collect its outputs, each slice checked once here. The
// staging operations that take it check per call only what a call can change: the count and
// sizes of the tensors and the size of the area. Made by prepare_host_exchange; it cannot be
// changed afterwards, so its parts always agree.
class PreparedHostExchange {
 public:
  [[nodiscard]] const HostLayout& layout() const { return layout_; }
  [[nodiscard]] const HostPlacement& placement() const { return placement_; }
  // The copies of one direction (ToTile: staging the inputs, ToHost: collecting the outputs),
  // in the order of the call's slices; none for CommandRead.
  [[nodiscard]] std::span<const HostCopyRun> copies(HostDirection direction) const;
  // The bytes of the layout's pages, the least an area may hold.
  [[nodiscard]] std::size_t area_bytes() const { return area_bytes_; }

 private:
  friend std::expected<PreparedHostExchange, RuntimeError> prepare_host_exchange(
      const ExecutableGraph& graph, const HostLayoutOptions& options);
  friend std::expected<PreparedHostExchange, RuntimeError> prepare_host_exchange(
      const ExecutableGraph& graph, HostLayout layout);
  [[nodiscard]] std::expected<void, RuntimeError> plan_copies();

  PreparedHostExchange() = default;

  HostLayout layout_;
  HostPlacement placement_;
  std::vector<HostCopyRun> input_copies_;
  std::vector<HostCopyRun> output_copies_;
  std::size_t area_bytes_ = 0;
};

// Builds the graph's layout as build_host_layout does, with its result and refusals, and keeps
// the placement the builder makes on its way beside it, as place_host_bindings gives it.
[[nodiscard]] std::expected<PreparedHostExchange, RuntimeError> prepare_host_exchange(
    const ExecutableGraph& graph, const HostLayoutOptions& options = {});

// Prepares a layout made elsewhere (a stored one) for `graph`: places the graph's bindings and
// checks every slice of the layout's call against its pages and its tensor, refusing what the
// staging operations that take a placement and a layout refuse for an area of exactly the
// layout's pages.
[[nodiscard]] std::expected<PreparedHostExchange, RuntimeError> prepare_host_exchange(
    const ExecutableGraph& graph, HostLayout layout);

}  // namespace korvo_runtime
