#include "korvo_check/check.hpp"

#include <string>

namespace korvo_check {
namespace {

// "  at FILE:LINE", with the file's name only: the full build path says nothing more.
std::string location_line(std::source_location where) {
  std::string_view file = where.file_name();
  if (const auto slash = file.find_last_of('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  return "\n  at " + std::string(file) + ":" + std::to_string(where.line());
}

}  // namespace

Failure fail(std::string_view message, std::source_location where) {
  return Failure{.message = std::string(message) + location_line(where)};
}

Failure truth_failure(std::string_view condition, std::source_location where) {
  return Failure{.message = "check failed: " + std::string(condition) + location_line(where)};
}

Failure equality_failure(std::string_view left_expression, std::string_view right_expression,
                         std::string_view left, std::string_view right,
                         std::source_location where) {
  std::string message = "check failed: ";
  message += left_expression;
  message += " == ";
  message += right_expression;
  message += "\n  left:  ";
  message += left;
  message += "\n  right: ";
  message += right;
  message += location_line(where);
  return Failure{.message = std::move(message)};
}

Failure error_failure(std::string_view expression, std::string_view description,
                      std::source_location where) {
  return Failure{.message = std::string(expression) + " returned an error: " +
                            std::string(description) + location_line(where)};
}

}  // namespace korvo_check
