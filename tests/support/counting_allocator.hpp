#pragma once

#include <cstddef>

namespace korvo_testing {

// What the global operator new of this test executable saw since the last reset.
struct AllocationCounts {
  std::size_t allocations = 0;
  std::size_t peak_bytes = 0;  // the most bytes live at once, above those live at the reset
};

void reset_allocation_counts();
// Counting is on from the start. Blocks allocated while it is off are never counted, not even
// when they are freed, so that a benchmark can count one call only and pay nothing for the rest.
void set_allocation_counting(bool on);
[[nodiscard]] AllocationCounts allocation_counts();

}  // namespace korvo_testing
