#pragma once

// Reading a check's failure in the tests of the self-check.

#include <string>

#include "korvo_check/check.hpp"

namespace korvo_runtime::tests {

// The first line of the failure's message, "" when the checks passed.
inline std::string first_line(const korvo_check::Outcome& outcome) {
  if (outcome) {
    return "";
  }
  const std::string& message = outcome.error().message;
  return message.substr(0, message.find('\n'));
}

// The failure's message, "" when the checks passed.
inline std::string message_of(const korvo_check::Outcome& outcome) {
  return outcome ? "" : outcome.error().message;
}

}  // namespace korvo_runtime::tests
