/*
 * Writes one line per scenario as its outcome is added, and keeps the failures so that finish can
 * print their messages together, followed by the totals.
 */
#include "report.hpp"

#include <ostream>

namespace korvo_check::detail {

void Report::add(std::string_view name, const Outcome& outcome) {
  // std::endl flushes, so finished scenarios stay visible if a later one crashes.
  out_ << "test " << name << " ... " << (outcome ? "ok" : "FAILED") << std::endl;
  if (outcome) {
    ++passed_;
  } else {
    failures_.push_back(NamedFailure{.name = name, .failure = outcome.error()});
  }
}

void Report::finish() {
  if (!failures_.empty()) {
    out_ << "\nfailures:\n";
    for (const NamedFailure& failed : failures_) {
      out_ << "\n---- " << failed.name << " ----\n" << failed.failure.message << '\n';
    }
  }
  out_ << "\nresult: " << passed_ << " passed, " << failures_.size() << " failed";
  if (skipped_ != 0) {
    out_ << ", " << skipped_ << " skipped";
  }
  out_ << std::endl;
}

}  // namespace korvo_check::detail
