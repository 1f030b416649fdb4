#pragma once

// Layouts that differ from a scenario's in one point, and how the scenario's checks must fail on
// each.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "korvo_check/check.hpp"
#include "korvo_runtime/records/host_layout.hpp"

namespace korvo_runtime::tests {

// The failure's message, "" when the checks passed.
inline std::string message_of(const korvo_check::Outcome& outcome) {
  return outcome ? "" : outcome.error().message;
}

// The first line of the failure's message, "" when the checks passed.
inline std::string first_line(const korvo_check::Outcome& outcome) {
  const std::string message = message_of(outcome);
  return message.substr(0, message.find('\n'));
}

struct LayoutChange {
  const char* name;
  void (*change)(HostLayout&);
  std::string_view first_line;
  std::string_view values;  // the equality check's two values, if it is the one that fails
};

// Runs `check` on `layout` as each case changes it.
inline void expect_each_change_fails(korvo_check::Outcome (*check)(const HostLayout&),
                                     const HostLayout& layout,
                                     std::span<const LayoutChange> changes) {
  for (const LayoutChange& c : changes) {
    SCOPED_TRACE(c.name);
    HostLayout changed = layout;
    c.change(changed);
    const korvo_check::Outcome outcome = check(changed);
    EXPECT_EQ(first_line(outcome), c.first_line);
    EXPECT_NE(message_of(outcome).find(c.values), std::string::npos) << message_of(outcome);
  }
}

}  // namespace korvo_runtime::tests
