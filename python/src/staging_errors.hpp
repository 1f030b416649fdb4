#pragma once

// The staging's refusals of the buffers it was given, which a Python caller knows as a
// ValueError too: a korvo.runtime.BufferSizeError for a wrong count or size of tensors or an
// area too small (with the binding whose tensor has the wrong size), a
// korvo.runtime.StagingError for a tensor that shares bytes with the area (with that tensor).

#include <korvo_runtime.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <span>

#include "errors.hpp"

namespace korvo_python {

// The first tensor that shares a byte with `area`, if any.
template <class Byte>
std::optional<std::size_t> overlapping_tensor(std::span<const std::span<Byte>> tensors,
                                              std::span<const std::byte> area) {
  const std::less<const std::byte*> before;
  for (std::size_t i = 0; i < tensors.size(); ++i) {
    const auto* start = reinterpret_cast<const std::byte*>(tensors[i].data());
    if (!tensors[i].empty() && !area.empty() && before(start, area.data() + area.size()) &&
        before(area.data(), start + tensors[i].size())) {
      return i;
    }
  }
  return std::nullopt;
}

// Raises `error` of a staging call on `tensors` and `area` as its Python exception.
template <class Byte>
[[noreturn]] void raise_staging_error(const korvo_runtime::RuntimeError& error,
                                      const korvo_runtime::HostDirectionPlacement& placement,
                                      std::span<const std::span<Byte>> tensors,
                                      std::span<const std::byte> area) {
  namespace kr = korvo_runtime;
  if (error == kr::RuntimeError::fixed(kr::HOST_TENSOR_COUNT_MISMATCH) ||
      error == kr::RuntimeError::fixed(kr::HOST_TENSOR_SIZE_MISMATCH) ||
      error == kr::RuntimeError::fixed(kr::HOST_AREA_TOO_SMALL)) {
    throw BufferSizeFailure{error, kr::misfit_host_tensor(placement, tensors)};
  }
  if (error == kr::RuntimeError::fixed(kr::HOST_TENSOR_OVERLAPS_AREA)) {
    throw StagingFailure{error, overlapping_tensor(tensors, area)};
  }
  raise(error);
}

}  // namespace korvo_python
