#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/records/executable_graph.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/records/host_transfer.hpp"
#include "korvo_runtime/runtime_error.hpp"

namespace korvo_runtime {

namespace detail {
class StagingTeam;
struct PreparedAccess;
}  // namespace detail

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
//
// Prepared with `threads` above 1, it keeps a team of that many threads (the caller among them,
// at most MAX_LAYOUT_THREADS), started once: the builder lays the layout out on it, and every
// large staging or collecting call cuts its bytes into one part a thread. A call that finds the
// team serving another call at the same time copies on its own thread alone; the bytes are the
// same either way. It moves, but does not copy.
class PreparedHostExchange {
 public:
  PreparedHostExchange(PreparedHostExchange&& other) noexcept;
  PreparedHostExchange& operator=(PreparedHostExchange&& other) noexcept;
  ~PreparedHostExchange();

  [[nodiscard]] const HostLayout& layout() const { return layout_; }
  [[nodiscard]] const HostPlacement& placement() const { return placement_; }
  // The copies of one direction (ToTile: staging the inputs, ToHost: collecting the outputs),
  // in the order of the call's slices; none for CommandRead.
  [[nodiscard]] std::span<const HostCopyRun> copies(HostDirection direction) const;
  // The bytes of the layout's pages, the least an area may hold.
  [[nodiscard]] std::size_t area_bytes() const { return area_bytes_; }
  // The threads that stage and collect, the caller among them: 1 without a team.
  [[nodiscard]] std::uint32_t threads() const;

 private:
  friend struct detail::PreparedAccess;
  friend std::expected<PreparedHostExchange, RuntimeError> prepare_host_exchange(
      const ExecutableGraph& graph, const HostLayoutOptions& options);
  friend std::expected<PreparedHostExchange, RuntimeError> prepare_host_exchange(
      const ExecutableGraph& graph, HostLayout layout, const HostLayoutOptions& options);
  [[nodiscard]] std::expected<void, RuntimeError> plan_copies();

  explicit PreparedHostExchange(const HostLayoutOptions& options);

  HostLayout layout_;
  HostPlacement placement_;
  std::vector<HostCopyRun> input_copies_;
  std::vector<HostCopyRun> output_copies_;
  // The bytes of the copies of each direction up to the end of each copy.
  std::vector<std::size_t> input_ends_;
  std::vector<std::size_t> output_ends_;
  std::size_t area_bytes_ = 0;
  std::unique_ptr<detail::StagingTeam> team_;  // none on one thread
};

// Builds the graph's layout as build_host_layout does, with its result and refusals, and keeps
// the placement the builder makes on its way beside it, as place_host_bindings gives it.
[[nodiscard]] std::expected<PreparedHostExchange, RuntimeError> prepare_host_exchange(
    const ExecutableGraph& graph, const HostLayoutOptions& options = {});

// Prepares a layout made elsewhere (a stored one) for `graph`: places the graph's bindings and
// checks every slice of the layout's call against its pages and its tensor, refusing what the
// staging operations that take a placement and a layout refuse for an area of exactly the
// layout's pages. `options.threads` gives the staging's team.
[[nodiscard]] std::expected<PreparedHostExchange, RuntimeError> prepare_host_exchange(
    const ExecutableGraph& graph, HostLayout layout, const HostLayoutOptions& options = {});

}  // namespace korvo_runtime
