#include "layout/thread_team.hpp"

#include <algorithm>
#include <system_error>

namespace korvo_runtime::detail {
namespace {

// Yields this many times before sleeping: a member waits about as long as the sequential step
// between two passes, and waking a sleeping thread can take longer than that on some systems.
constexpr int YIELDS_BEFORE_SLEEP = 4096;

template <class T>
T await_change(const std::atomic<T>& value, T old) {
  for (int i = 0; i < YIELDS_BEFORE_SLEEP; ++i) {
    if (const T now = value.load(std::memory_order_acquire); now != old) {
      return now;
    }
    std::this_thread::yield();
  }
  for (;;) {
    value.wait(old, std::memory_order_acquire);
    if (const T now = value.load(std::memory_order_acquire); now != old) {
      return now;
    }
  }
}

}  // namespace

ThreadTeam::ThreadTeam(std::size_t members) : ThreadTeam(members, members) {}

ThreadTeam::ThreadTeam(std::size_t members, std::size_t most_threads)
    : members_(std::max<std::size_t>(members, 1)) {
  const std::size_t threads = std::min(members_ - 1, most_threads);
  threads_.reserve(threads);
  for (std::size_t member = 0; member < threads; ++member) {
    try {
      threads_.emplace_back([this, member] { serve(member); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

ThreadTeam::~ThreadTeam() {
  stopping_ = true;
  pass_.fetch_add(1, std::memory_order_release);
  pass_.notify_all();
  for (std::thread& thread : threads_) {
    thread.join();
  }
}

void ThreadTeam::serve(std::size_t member) {
  std::uint64_t seen = 0;
  for (;;) {
    seen = await_change(pass_, seen);
    if (stopping_) {
      return;
    }
    if (member + 1 < parts_) {
      run_part(member);
    }
    if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      running_.notify_one();
    }
  }
}

void ThreadTeam::run_part(std::size_t p) noexcept {
  try {
    call_(context_, p);
  } catch (...) {
    failures_[p] = std::current_exception();
  }
}

void ThreadTeam::run_erased(std::size_t parts, PartCall call, const void* context) {
  if (parts == 0) {
    return;
  }
  parts_ = parts;
  call_ = call;
  context_ = context;
  failures_.assign(parts, nullptr);
  running_.store(threads_.size(), std::memory_order_relaxed);
  pass_.fetch_add(1, std::memory_order_release);
  pass_.notify_all();
  // Member m runs part m; the caller runs the last part and those of members without a thread.
  for (std::size_t p = std::min(parts - 1, threads_.size()); p < parts; ++p) {
    run_part(p);
  }
  for (std::size_t left = running_.load(std::memory_order_acquire); left != 0;) {
    left = await_change(running_, left);
  }
  for (const std::exception_ptr& failure : failures_) {
    if (failure) {
      std::rethrow_exception(failure);
    }
  }
}

}  // namespace korvo_runtime::detail
