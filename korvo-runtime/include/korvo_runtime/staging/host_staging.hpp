#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/records/host_layout.hpp"
#include "korvo_runtime/runtime_error.hpp"
#include "korvo_runtime/staging/prepared_host_exchange.hpp"

namespace korvo_runtime {

// Refusals of the staging operations. Each is found before any byte is copied.
inline constexpr std::string_view HOST_TENSOR_COUNT_MISMATCH =
    "host tensor count differs from the binding count";
inline constexpr std::string_view HOST_TENSOR_SIZE_MISMATCH =
    "host tensor size differs from its binding's size";
inline constexpr std::string_view HOST_LAYOUT_CALL_COUNT = "host layout has more than one call";
inline constexpr std::string_view HOST_LAYOUT_WITHOUT_CALL =
    "host layout has no call for bindings that hold bytes";
inline constexpr std::string_view HOST_AREA_TOO_SMALL =
    "host exchange area is smaller than the layout's pages";
inline constexpr std::string_view HOST_SLICE_PAST_PAGE = "host slice reaches past its page";
inline constexpr std::string_view HOST_SLICE_PAST_TENSOR = "host slice reaches past its tensor";
inline constexpr std::string_view HOST_SLICE_PAST_AREA =
    "host slice reaches past the host exchange area";
inline constexpr std::string_view HOST_TENSOR_OVERLAPS_AREA =
    "host tensor overlaps the host exchange area";

// A tensor is the flat byte image of one binding: one per binding of the direction, in binding
// order, each exactly its binding's size. `placement` is what place_host_bindings gives for the
// graph that `layout` was built from; `area` holds the layout's pages from host offset 0 (a
// HostExchangeArea's bytes, or any other buffer) and shares no byte with a tensor. Bytes that no host slice covers are neither
// read nor written, and a refused call writes nothing.

// Copies every host input tensor into `area` where the layout call's input slices put it.
[[nodiscard]] std::expected<void, RuntimeError> stage_host_inputs(
    const HostPlacement& placement, const HostLayout& layout,
    std::span<const std::span<const std::byte>> tensors, std::span<std::byte> area);

// Copies every host output tensor out of `area` from where the layout call's output slices put
// it.
[[nodiscard]] std::expected<void, RuntimeError> collect_host_outputs(
    const HostPlacement& placement, const HostLayout& layout, std::span<const std::byte> area,
    std::span<const std::span<std::byte>> tensors);

// The same on a prepared exchange: its slices were checked when it was made, so a call checks
// only its tensors (their count, then their sizes) and that `area` holds the layout's pages, with
// the refusals above, and then makes the exchange's copies, on its threads when it has several
// and the copies are large.
[[nodiscard]] std::expected<void, RuntimeError> stage_host_inputs(
    const PreparedHostExchange& prepared, std::span<const std::span<const std::byte>> tensors,
    std::span<std::byte> area);
[[nodiscard]] std::expected<void, RuntimeError> collect_host_outputs(
    const PreparedHostExchange& prepared, std::span<const std::byte> area,
    std::span<const std::span<std::byte>> tensors);

// The bytes one output slice copied: `bytes` from `tensor_offset` on of tensor `tensor`.
struct CollectedPiece {
  std::size_t tensor = 0;
  std::size_t tensor_offset = 0;
  std::size_t bytes = 0;
};

// Collects the host outputs slice by slice, for a caller that copies them out as their bytes
// arrive in the area, while they are still in the caches. `create` refuses exactly what
// collect_host_outputs refuses, before anything is copied; collecting every slice then copies
// what collect_host_outputs copies. It holds views of its arguments, which must outlive it.
class HostOutputCollector {
 public:
  [[nodiscard]] static std::expected<HostOutputCollector, RuntimeError> create(
      const HostPlacement& placement, const HostLayout& layout, std::span<const std::byte> area,
      std::span<const std::span<std::byte>> tensors);
  // The same on a prepared exchange, which must outlive the collector too; it refuses what
  // collect_host_outputs on the prepared exchange refuses.
  [[nodiscard]] static std::expected<HostOutputCollector, RuntimeError> create(
      const PreparedHostExchange& prepared, std::span<const std::byte> area,
      std::span<const std::span<std::byte>> tensors);

  // The call's output slices.
  [[nodiscard]] std::span<const korvo_package::HostSlice> slices() const { return slices_; }
  // Copies output slices [first, last) as the area holds them now, in order, handing
  // `collected` (when set) each piece right after copying it. Slices past the last are none.
  void collect(std::size_t first, std::size_t last,
               const std::function<void(const CollectedPiece&)>& collected = {}) const;

 private:
  HostOutputCollector(std::span<const HostBindingPlacement> bindings,
                      std::span<const korvo_package::HostSlice> slices,
                      std::span<const std::byte> area, std::span<const std::span<std::byte>> tensors)
      : bindings_(bindings), slices_(slices), area_(area), tensors_(tensors) {}

  void collect_planned(std::size_t first, std::size_t last,
                       const std::function<void(const CollectedPiece&)>& collected) const;

  std::span<const HostBindingPlacement> bindings_;
  std::span<const korvo_package::HostSlice> slices_;
  std::span<const std::byte> area_;
  std::span<const std::span<std::byte>> tensors_;
  // The prepared exchange and its copies, when the collector was made on one.
  std::span<const HostCopyRun> copies_;
  const PreparedHostExchange* prepared_ = nullptr;
};

// The first binding whose tensor is not exactly its size, which the staging operations refuse
// with HOST_TENSOR_SIZE_MISMATCH; nothing when every tensor fits. Names the binding beside
// that refusal.
[[nodiscard]] std::optional<std::size_t> misfit_host_tensor(
    const HostDirectionPlacement& placement, std::span<const std::span<const std::byte>> tensors);
[[nodiscard]] std::optional<std::size_t> misfit_host_tensor(
    const HostDirectionPlacement& placement, std::span<const std::span<std::byte>> tensors);

}  // namespace korvo_runtime
