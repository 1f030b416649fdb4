#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "korvo_exchange/planning/plan_refusal.hpp"
#include "korvo_runtime/layout/host_layout_explanation.hpp"
#include "korvo_runtime/runtime_error.hpp"

namespace korvo_runtime::detail {

// The rule of a check of the builder, with the values it compares in a, b and c.
enum class LayoutRule : std::uint8_t {
  Exchange,                   // the planning's refusal says why
  BindingSizeOverflow,        // slice index, file offset, size
  BindingEndPast32Bits,       // start, size
  BindingStartPast32Bits,     // start
  ImageSizeOverflow,          // image offset, size
  SliceHostOffsetPast32Bits,  // binding start, file offset
  SliceImageOffsetOverflow,   // image offset of the binding, file offset
  HostSliceOffsetOverflow,    // host offset, bytes
  HostFileOffsetOverflow,     // image offset, bytes
  HostSliceBeyond32Bits,      // bytes
  TileBeyond16Bits,           // tile
  SizeBeyond32Bits,           // size
  PageSizeZero,               // (none)
  CommandPageBeyond32Bits,    // page count
  CommandPageOffsetOverflow,  // page index
  CommandReadRefused,         // host offset; the planning's refusal says why
  PhaseCountOverflow,         // input transfers, output transfers
  PhaseCountBeyond32Bits,     // phase count
};

// Why a check of the builder refused. Built on the failure path only.
struct LayoutReason {
  LayoutRule rule = LayoutRule::Exchange;
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  std::uint64_t c = 0;
  std::optional<korvo_exchange::PlanRefusal> plan{};

  [[nodiscard]] std::string text() const;
};

// The error a check gives and why, and where in the graph, as far as the check knows it; the
// callers above it fill in the rest.
struct LayoutRefusal {
  RuntimeError error;
  LayoutReason reason{};
  HostLayoutStage stage = HostLayoutStage::HostInputs;
  std::optional<std::size_t> binding{};
  std::optional<std::size_t> slice{};
  std::optional<std::size_t> chunk{};
};

[[nodiscard]] inline LayoutRefusal refused(RuntimeError error, LayoutReason reason) {
  return LayoutRefusal{.error = error, .reason = reason};
}

// The planning's refusal as the builder's: its error wrapped unchanged.
[[nodiscard]] inline LayoutRefusal refused_plan(const korvo_exchange::PlanRefusal& plan) {
  return refused(RuntimeError::exchange(plan.error()),
                 LayoutReason{.rule = LayoutRule::Exchange, .plan = plan});
}

// The same result with the refusal's error in place of the refusal.
template <class T>
[[nodiscard]] std::expected<T, RuntimeError> without_reason(
    std::expected<T, LayoutRefusal>&& result) {
  if (!result) {
    return std::unexpected(result.error().error);
  }
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

}  // namespace korvo_runtime::detail
