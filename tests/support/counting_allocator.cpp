#include "counting_allocator.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

// Replaces the global operator new and delete of this executable with ones that count
// allocations and live bytes. Each block carries its size in a header of the default new
// alignment, so that delete knows what it frees, and whether it was counted. The counts are
// atomic, so that threads may allocate too; they are exact once those threads are joined.

namespace {

constexpr std::size_t kHeader = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
// The top bit of a header marks a block allocated while counting was on.
constexpr std::size_t kCounted = ~(~std::size_t{0} >> 1);

std::atomic<bool> counting = true;
std::atomic<std::size_t> allocations = 0;
std::atomic<std::size_t> live_bytes = 0;
std::atomic<std::size_t> baseline_bytes = 0;
std::atomic<std::size_t> peak_bytes = 0;

void raise_peak(std::size_t live) {
  std::size_t peak = peak_bytes.load(std::memory_order_relaxed);
  while (live > peak && !peak_bytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
}

}  // namespace

namespace korvo_testing {

void reset_allocation_counts() {
  allocations = 0;
  baseline_bytes = live_bytes.load();
  peak_bytes = live_bytes.load();
}

AllocationCounts allocation_counts() {
  return {.allocations = allocations.load(), .peak_bytes = peak_bytes.load() - baseline_bytes.load()};
}

void set_allocation_counting(bool on) {
  counting = on;
}

}  // namespace korvo_testing

void* operator new(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  const bool counted = counting.load(std::memory_order_relaxed);
  *static_cast<std::size_t*>(block) = counted ? size | kCounted : size;
  if (counted) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    raise_peak(live_bytes.fetch_add(size, std::memory_order_relaxed) + size);
  }
  return static_cast<char*>(block) + kHeader;
}

void operator delete(void* pointer) noexcept {
  if (pointer == nullptr) {
    return;
  }
  void* block = static_cast<char*>(pointer) - kHeader;
  const std::size_t header = *static_cast<std::size_t*>(block);
  if ((header & kCounted) != 0) {
    live_bytes.fetch_sub(header & ~kCounted, std::memory_order_relaxed);
  }
  std::free(block);
}

void operator delete(void* pointer, std::size_t /*size*/) noexcept {
  operator delete(pointer);
}
