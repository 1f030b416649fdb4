#pragma once

#include <cstdint>
#include <optional>

#include "korvo_exchange/error.hpp"
#include "korvo_exchange/refusal.hpp"

namespace korvo_exchange {

// The chunk a plan was at when it was refused: its number in the plan (from 0) and its place.
struct PlanStop {
  std::uint32_t chunk = 0;
  std::uint32_t tile_address = 0;
  std::uint32_t host_offset = 0;
  std::uint32_t bytes = 0;

  friend constexpr bool operator==(const PlanStop&, const PlanStop&) = default;
};

// Why a transfer cannot be planned, and at which chunk, when a chunk was refused rather than the
// transfer as a whole. Small and trivially copyable, as the planning loop returns it.
struct PlanRefusal {
  Refusal refusal;
  std::optional<PlanStop> stop{};

  // The error that the planners return.
  [[nodiscard]] constexpr ExchangeError error() const { return refusal.error(); }

  friend constexpr bool operator==(const PlanRefusal&, const PlanRefusal&) = default;
};

}  // namespace korvo_exchange
