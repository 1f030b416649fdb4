#include "counting_allocator.hpp"

#include <cstdlib>
#include <new>

// Replaces the global operator new and delete of this executable with ones that count
// allocations and live bytes. Each block carries its size in a header of the default new
// alignment, so that delete knows what it frees.

namespace {

constexpr std::size_t kHeader = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

std::size_t allocations = 0;
std::size_t live_bytes = 0;
std::size_t baseline_bytes = 0;
std::size_t peak_bytes = 0;

}  // namespace

namespace korvo_testing {

void reset_allocation_counts() {
  allocations = 0;
  baseline_bytes = live_bytes;
  peak_bytes = live_bytes;
}

AllocationCounts allocation_counts() {
  return {.allocations = allocations, .peak_bytes = peak_bytes - baseline_bytes};
}

}  // namespace korvo_testing

void* operator new(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  *static_cast<std::size_t*>(block) = size;
  ++allocations;
  live_bytes += size;
  peak_bytes = live_bytes > peak_bytes ? live_bytes : peak_bytes;
  return static_cast<char*>(block) + kHeader;
}

void operator delete(void* pointer) noexcept {
  if (pointer == nullptr) {
    return;
  }
  void* block = static_cast<char*>(pointer) - kHeader;
  live_bytes -= *static_cast<std::size_t*>(block);
  std::free(block);
}

void operator delete(void* pointer, std::size_t /*size*/) noexcept {
  operator delete(pointer);
}
