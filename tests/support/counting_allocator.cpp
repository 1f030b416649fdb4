#include "counting_allocator.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

// Replaces the global operator new and delete of this executable with ones that count
// allocations and live bytes. Each block carries its size in a header of the default new
// alignment, so that delete knows what it frees. The counts are atomic, so that threads may
// allocate too; they are exact once those threads are joined.

namespace {

constexpr std::size_t kHeader = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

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

}  // namespace korvo_testing

void* operator new(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  *static_cast<std::size_t*>(block) = size;
  allocations.fetch_add(1, std::memory_order_relaxed);
  raise_peak(live_bytes.fetch_add(size, std::memory_order_relaxed) + size);
  return static_cast<char*>(block) + kHeader;
}

void operator delete(void* pointer) noexcept {
  if (pointer == nullptr) {
    return;
  }
  void* block = static_cast<char*>(pointer) - kHeader;
  live_bytes.fetch_sub(*static_cast<std::size_t*>(block), std::memory_order_relaxed);
  std::free(block);
}

void operator delete(void* pointer, std::size_t /*size*/) noexcept {
  operator delete(pointer);
}
