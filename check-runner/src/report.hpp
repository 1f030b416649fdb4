#pragma once

#include <cstddef>
#include <iosfwd>
#include <string_view>
#include <vector>

#include "korvo_check/check.hpp"

namespace korvo_check::detail {

// Writes the report of a run: a line per scenario as its outcome comes in, then the messages
// of the failed ones, then the summary as the last line.
class Report {
 public:
  Report(std::ostream& out, std::size_t skipped) : out_(out), skipped_(skipped) {}

  // `test NAME ... ok` or `test NAME ... FAILED`, written at once.
  void add(std::string_view name, const Outcome& outcome);

  // The failures and `result: P passed, F failed[, S skipped]`.
  void finish();

  [[nodiscard]] bool any_failed() const { return !failures_.empty(); }

 private:
  struct NamedFailure {
    std::string_view name;
    Failure failure;
  };

  std::ostream& out_;
  std::size_t skipped_;
  std::size_t passed_ = 0;
  std::vector<NamedFailure> failures_{};
};

}  // namespace korvo_check::detail
