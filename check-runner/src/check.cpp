#include "korvo_check/check.hpp"

#include <string>

#include "file_name.hpp"

namespace korvo_check {
namespace {

// "  at FILE:LINE", with the file's name only: the full build path says nothing more.
std::string location_line(std::source_location where) {
  return "\n  at " + std::string(detail::file_name(where.file_name())) + ":" +
         std::to_string(where.line());
}

// "check failed: " and what had to hold: the words given, then the code as written, or the
// code alone.
std::string headline(std::string_view condition, std::string_view what) {
  if (what.empty()) {
    return "check failed: " + std::string(condition);
  }
  return "check failed: " + std::string(what) + "\n  checked: " + std::string(condition);
}

}  // namespace

Failure fail(std::string_view message, std::source_location where) {
  return Failure{.message = std::string(message) + location_line(where)};
}

Failure truth_failure(std::string_view condition, std::string_view what,
                      std::source_location where) {
  return Failure{.message = headline(condition, what) + location_line(where)};
}

Failure equality_failure(std::string_view left_expression, std::string_view right_expression,
                         std::string_view left, std::string_view right, std::string_view what,
                         std::source_location where) {
  std::string message =
      headline(std::string(left_expression) + " == " + std::string(right_expression), what);
  message += "\n  left:  ";
  message += left;
  message += "\n  right: ";
  message += right;
  message += location_line(where);
  return Failure{.message = std::move(message)};
}

Failure error_failure(std::string_view expression, std::string_view description,
                      std::source_location where) {
  return Failure{.message = "check failed: " + std::string(expression) +
                            " holds an error: " + std::string(description) + location_line(where)};
}

}  // namespace korvo_check
