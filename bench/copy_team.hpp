#pragma once

#include <barrier>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace korvo_bench {

// Threads that start once and wait at a barrier between calls, each running its part of one
// call: the team of the memcpy limits of the cases on threads.
class CopyTeam {
 public:
  explicit CopyTeam(std::uint32_t threads) : start_(threads), done_(threads) {
    for (std::uint32_t t = 1; t < threads; ++t) {
      threads_.emplace_back([this, t, threads](std::stop_token stop) {
        for (;;) {
          start_.arrive_and_wait();
          if (stop.stop_requested()) {
            return;
          }
          part_(t, threads);
          done_.arrive_and_wait();
        }
      });
    }
    parts_ = threads;
  }
  CopyTeam(const CopyTeam&) = delete;
  CopyTeam& operator=(const CopyTeam&) = delete;
  ~CopyTeam() {
    for (std::jthread& thread : threads_) {
      thread.request_stop();
    }
    start_.arrive_and_wait();
  }

  // Runs `part(p, parts)` for every part, part 0 on the calling thread.
  template <class Part>
  void run(const Part& part) {
    part_ = part;
    start_.arrive_and_wait();
    part(0, parts_);
    done_.arrive_and_wait();
  }

 private:
  std::barrier<> start_;
  std::barrier<> done_;
  std::function<void(std::uint32_t, std::uint32_t)> part_;
  std::uint32_t parts_ = 1;
  std::vector<std::jthread> threads_;
};

}  // namespace korvo_bench
