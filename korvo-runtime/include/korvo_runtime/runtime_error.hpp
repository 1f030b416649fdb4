#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "korvo_exchange/error.hpp"

namespace korvo_runtime {

// The runtime's error: a called exchange operation's error unchanged, a narrowing failure, or
// one of the runtime's fixed messages. Holds no pointer into caller data.
class RuntimeError {
 public:
  enum class Kind : std::uint8_t { Exchange, Narrowing, Message };

  // Wraps an exchange error; its message and diagnostic form stay the same.
  [[nodiscard]] static RuntimeError exchange(korvo_exchange::ExchangeError error);
  // An integer did not fit the smaller width it was converted to.
  [[nodiscard]] static RuntimeError narrowing();
  // One of the runtime's fixed messages, e.g. "binding size overflow"; `text` must be static.
  [[nodiscard]] static RuntimeError fixed(std::string_view text);

  [[nodiscard]] Kind kind() const { return kind_; }
  // The wrapped exchange error, if any.
  [[nodiscard]] std::optional<korvo_exchange::ExchangeError> exchange_error() const;
  // The description: the wrapped error's message, the narrowing wording, or the fixed message.
  [[nodiscard]] std::string message() const;
  // The wrapped error's diagnostic form, or the description in the other kinds.
  [[nodiscard]] std::string diagnostic() const;

  friend bool operator==(const RuntimeError&, const RuntimeError&) = default;

 private:
  RuntimeError(Kind kind, korvo_exchange::ExchangeError error, std::string_view text)
      : kind_(kind), error_(error), text_(text) {}

  Kind kind_;
  korvo_exchange::ExchangeError error_;
  std::string_view text_;
};

// The description of every narrowing failure.
inline constexpr std::string_view NARROWING_FAILURE_MESSAGE =
    "integer value does not fit its narrower type";

// Writes the description.
std::ostream& operator<<(std::ostream& out, const RuntimeError& error);

}  // namespace korvo_runtime
