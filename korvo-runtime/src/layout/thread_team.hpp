#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace korvo_runtime::detail {

// The threads of one parallel layout. They start once and serve each of its passes in turn,
// waiting in between, since starting threads can take as long as a pass; the calling thread is
// a member too. A member whose thread the system cannot give has its parts run by the caller.
class ThreadTeam {
 public:
  explicit ThreadTeam(std::size_t members);
  // A team that starts at most `most_threads` threads besides the caller, as on a system that
  // refuses the rest.
  ThreadTeam(std::size_t members, std::size_t most_threads);
  ThreadTeam(const ThreadTeam&) = delete;
  ThreadTeam& operator=(const ThreadTeam&) = delete;
  ~ThreadTeam();

  [[nodiscard]] std::size_t members() const { return members_; }

  // The parts a pass over `items` items is cut into: one a member, but no more than the items,
  // and at least one.
  [[nodiscard]] std::size_t parts_for(std::size_t items) const {
    return std::clamp<std::size_t>(items, 1, members_);
  }

  // Runs `part(p)` for p in [0, parts) and returns once all are done: part m on member m's
  // thread, and the last part, with any part whose member has no thread, on the calling thread.
  // An exception (memory exhaustion) of any part is thrown again then.
  template <class Part>
  void run(std::size_t parts, const Part& part) {
    run_erased(
        parts, [](const void* context, std::size_t p) { (*static_cast<const Part*>(context))(p); },
        &part);
  }

  // Runs `piece(i)` for i in [0, pieces) and returns once all are done, each member taking the
  // next piece that none has taken as it finishes one: a member whose thread the system runs
  // late (on a busy machine) holds up the others by a piece, not by a share of the work.
  template <class Piece>
  void share(std::size_t pieces, const Piece& piece) {
    std::atomic<std::size_t> next{0};
    run(parts_for(pieces), [&](std::size_t) {
      for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < pieces;
           i = next.fetch_add(1, std::memory_order_relaxed)) {
        piece(i);
      }
    });
  }

 private:
  using PartCall = void (*)(const void*, std::size_t);

  void run_erased(std::size_t parts, PartCall call, const void* context);
  void serve(std::size_t member);
  void run_part(std::size_t p) noexcept;

  std::size_t members_;
  // The pass being run, set before `pass_` moves on and read by the members once they see it.
  std::size_t parts_ = 0;
  PartCall call_ = nullptr;
  const void* context_ = nullptr;
  bool stopping_ = false;
  std::vector<std::exception_ptr> failures_;
  std::atomic<std::uint64_t> pass_{0};
  std::atomic<std::size_t> running_{0};  // members still in the pass
  std::vector<std::thread> threads_;
};

}  // namespace korvo_runtime::detail
