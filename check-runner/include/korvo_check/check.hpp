#pragma once

#include <concepts>
#include <expected>
#include <ostream>
#include <source_location>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace korvo_check {

// Why a scenario stopped: the report prints `message` under the scenario's name.
struct Failure {
  std::string message{};

  friend bool operator==(const Failure&, const Failure&) = default;
};

// What a scenario or one of its check functions returns: nothing, or the first failure.
using Outcome = std::expected<void, Failure>;

// A failure with a message of the scenario's own wording, e.g. "the layout has no host call".
[[nodiscard]] Failure fail(std::string_view message,
                           std::source_location where = std::source_location::current());

// The failure of a truth check whose condition, as written in the code, is `condition`;
// `what`, when not empty, says in words what had to hold.
[[nodiscard]] Failure truth_failure(std::string_view condition, std::string_view what,
                                    std::source_location where);

// The failure of an equality check: both expressions as written and both values.
[[nodiscard]] Failure equality_failure(std::string_view left_expression,
                                       std::string_view right_expression, std::string_view left,
                                       std::string_view right, std::string_view what,
                                       std::source_location where);

// The failure of a step whose result held an error with the description `description`.
[[nodiscard]] Failure error_failure(std::string_view expression, std::string_view description,
                                    std::source_location where);

namespace detail {

template <class T>
concept Streamable = requires(std::ostream& out, const T& value) {
  out << value;
};

// A value as an equality check shows it; integers as numbers, even the 8-bit ones.
template <Streamable T>
[[nodiscard]] std::string show(const T& value) {
  std::ostringstream out;
  if constexpr (std::is_same_v<T, bool>) {
    out << (value ? "true" : "false");
  } else if constexpr (std::integral<T>) {
    out << +value;
  } else {
    out << value;
  }
  return out.str();
}

// An error's description: its message() where it has one, else what it writes to a stream.
template <class E>
[[nodiscard]] std::string describe(const E& error) {
  if constexpr (requires {
                  { error.message() } -> std::convertible_to<std::string>;
                }) {
    return error.message();
  } else {
    return show(error);
  }
}

// Integers compare by value whatever their signedness and width; other values with ==.
template <class L, class R>
[[nodiscard]] constexpr bool equal(const L& left, const R& right) {
  if constexpr (std::integral<L> && std::integral<R> && !std::is_same_v<L, bool> &&
                !std::is_same_v<R, bool>) {
    return std::cmp_equal(left, right);
  } else {
    return left == right;
  }
}

}  // namespace detail

}  // namespace korvo_check

// The checks stop the enclosing function, which returns korvo_check::Outcome (or another
// std::expected with korvo_check::Failure as its error), with the failure. KORVO_CHECK and
// KORVO_CHECK_EQ take an optional last argument: static text that says what had to hold.

// Truth check: the report restates `condition` as written.
#define KORVO_CHECK(condition, ...)                                                     \
  do {                                                                                  \
    if (!(condition)) {                                                                 \
      return std::unexpected(::korvo_check::truth_failure(                              \
          #condition, std::string_view{__VA_ARGS__}, std::source_location::current())); \
    }                                                                                   \
  } while (false)

// Equality check: the report shows both expressions and both values.
#define KORVO_CHECK_EQ(left, right, ...)                                                  \
  do {                                                                                    \
    const auto& korvo_check_left_ = (left);                                               \
    const auto& korvo_check_right_ = (right);                                             \
    if (!::korvo_check::detail::equal(korvo_check_left_, korvo_check_right_)) {           \
      return std::unexpected(::korvo_check::equality_failure(                             \
          #left, #right, ::korvo_check::detail::show(korvo_check_left_),                  \
          ::korvo_check::detail::show(korvo_check_right_), std::string_view{__VA_ARGS__}, \
          std::source_location::current()));                                              \
    }                                                                                     \
  } while (false)

// Result check: `result` (a std::expected) must hold a value; otherwise the report carries its
// error's description.
#define KORVO_CHECK_OK(result)                                                   \
  do {                                                                           \
    const auto& korvo_check_result_ = (result);                                  \
    if (!korvo_check_result_.has_value()) {                                      \
      return std::unexpected(::korvo_check::error_failure(                       \
          #result, ::korvo_check::detail::describe(korvo_check_result_.error()), \
          std::source_location::current()));                                     \
    }                                                                            \
  } while (false)
