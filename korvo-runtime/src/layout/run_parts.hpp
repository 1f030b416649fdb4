#pragma once

#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace korvo_runtime::detail {

// Runs `part(p)` for p in [0, parts): the last on the calling thread, the others on threads of
// their own, or on the calling thread too when the system has no thread to give. An exception
// (memory exhaustion) of any part is thrown again once all are done.
template <class Part>
void run_parts(std::size_t parts, const Part& part) {
  std::vector<std::exception_ptr> failures(parts);
  std::vector<std::thread> threads;
  threads.reserve(parts - 1);
  const auto guarded = [&part, &failures](std::size_t p) {
    try {
      part(p);
    } catch (...) {
      failures[p] = std::current_exception();
    }
  };
  for (std::size_t p = 0; p + 1 < parts; ++p) {
    try {
      threads.emplace_back(guarded, p);
    } catch (const std::system_error&) {
      guarded(p);
    }
  }
  guarded(parts - 1);
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const std::exception_ptr& failure : failures) {
    if (failure) {
      std::rethrow_exception(failure);
    }
  }
}

}  // namespace korvo_runtime::detail
