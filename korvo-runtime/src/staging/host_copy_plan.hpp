#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <vector>

#include "korvo_package/host_exchange.hpp"
#include "korvo_runtime/layout/host_placement.hpp"
#include "korvo_runtime/runtime_error.hpp"
#include "korvo_runtime/staging/prepared_host_exchange.hpp"

namespace korvo_runtime::detail {

// The layout's call that moves the bytes of `bindings`: refuses more than one call, and no call
// while a binding holds bytes (a layout that is not its graph's would stage nothing and succeed).
// Null when there is no call and nothing to move.
[[nodiscard]] std::expected<const korvo_package::HostCall*, RuntimeError> host_layout_call(
    const korvo_package::HostExchange& protocol,
    std::span<const std::span<const HostBindingPlacement>> bindings);

// The copies that move the tensors of `bindings` through `slices` in an area of `area_bytes`:
// each run of slices that continue one another in their tensor and the area joined into one.
// Refuses a slice past its page, the area or its tensor as the staging operations do, and then
// leaves `copies` empty.
[[nodiscard]] std::expected<void, RuntimeError> plan_host_copies(
    std::span<const HostBindingPlacement> bindings,
    std::span<const korvo_package::HostSlice> slices, std::size_t area_bytes,
    std::vector<HostCopyRun>& copies);

}  // namespace korvo_runtime::detail
