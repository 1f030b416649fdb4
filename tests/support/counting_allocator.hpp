#pragma once

#include <cstddef>

namespace korvo_testing {

// What the global operator new of this test executable saw since the last reset.
struct AllocationCounts {
  std::size_t allocations = 0;
  std::size_t peak_bytes = 0;  // the most bytes live at once, above those live at the reset
};

void reset_allocation_counts();
[[nodiscard]] AllocationCounts allocation_counts();

}  // namespace korvo_testing
