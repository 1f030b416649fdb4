/*
 * Runs scenarios on worker threads while the calling thread reports their outcomes in table order.
 * Workers take the next index and store the outcome in that index's slot, both under one mutex;
 * the calling thread waits for slot 0, then slot 1 and so on. Without workers it runs each
 * scenario itself.
 */
#include "scheduler.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace korvo_check::detail {

Outcome run_scenario(const Scenario& scenario) {
  if (scenario.run == nullptr) {
    return std::unexpected(Failure{.message = "the scenario has no function to run"});
  }
  try {
    return scenario.run();
  } catch (const std::exception& error) {
    return std::unexpected(
        Failure{.message = std::string("the scenario threw an exception: ") + error.what()});
  } catch (...) {
    return std::unexpected(Failure{.message = "the scenario threw an exception of unknown type"});
  }
}

void run_in_order(std::span<const Scenario> scenarios, std::size_t threads,
                  const std::function<void(std::size_t, const Outcome&)>& report) {
  const std::size_t count = scenarios.size();
  std::vector<std::optional<Outcome>> outcomes(count);
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t next = 0;  // the next scenario a worker takes; guarded by `mutex`

  const auto work = [&] {
    for (;;) {
      std::size_t index = 0;
      {
        const std::lock_guard lock(mutex);
        if (next == count) {
          return;
        }
        index = next++;
      }
      // Runs without the lock; holding it would let only one scenario run at a time.
      Outcome outcome = run_scenario(scenarios[index]);
      {
        const std::lock_guard lock(mutex);
        outcomes[index] = std::move(outcome);
      }
      finished.notify_all();
    }
  };

  // Declared after the state the workers use, so the joining destructors run before that state
  // goes away.
  std::vector<std::jthread> workers;
  if (threads > 1) {
    const std::size_t wanted = std::min(threads, count);
    workers.reserve(wanted);
    try {
      while (workers.size() < wanted) {
        workers.emplace_back(work);
      }
    } catch (const std::system_error&) {
      // The system has no more threads to give: the workers started share the scenarios.
    }
  }
  // True for one thread, for no scenarios, and when not even the first worker could start.
  if (workers.empty()) {
    for (std::size_t index = 0; index < count; ++index) {
      report(index, run_scenario(scenarios[index]));
    }
    return;
  }
  for (std::size_t index = 0; index < count; ++index) {
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return outcomes[index].has_value(); });
    // Moved out and unlocked before the call, so a slow report does not hold up the workers.
    const Outcome outcome = std::move(*outcomes[index]);
    lock.unlock();
    report(index, outcome);
  }
}

}  // namespace korvo_check::detail
