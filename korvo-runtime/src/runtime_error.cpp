/*
 * Keeps an exchange error or a fixed text in one value, with `kind_` deciding which of the two the
 * accessors read.
 */
#include "korvo_runtime/runtime_error.hpp"

#include <ostream>

namespace korvo_runtime {

RuntimeError RuntimeError::exchange(korvo_exchange::ExchangeError error) {
  return RuntimeError(Kind::Exchange, error, {});
}

RuntimeError RuntimeError::narrowing() {
  // The exchange error here only fills the member; exchange_error() hides it, since the kind is
  // not Exchange.
  return RuntimeError(Kind::Narrowing, korvo_exchange::ExchangeError::host_packet(),
                      NARROWING_FAILURE_MESSAGE);
}

RuntimeError RuntimeError::fixed(std::string_view text) {
  return RuntimeError(Kind::Message, korvo_exchange::ExchangeError::host_packet(), text);
}

std::optional<korvo_exchange::ExchangeError> RuntimeError::exchange_error() const {
  if (kind_ != Kind::Exchange) {
    return std::nullopt;
  }
  return error_;
}

std::string RuntimeError::message() const {
  if (kind_ == Kind::Exchange) {
    return error_.message();
  }
  return std::string(text_);
}

// Differs from message() only for exchange errors; a fixed text is the same in both.
std::string RuntimeError::diagnostic() const {
  if (kind_ == Kind::Exchange) {
    return error_.diagnostic();
  }
  return std::string(text_);
}

std::ostream& operator<<(std::ostream& out, const RuntimeError& error) {
  return out << error.message();
}

}  // namespace korvo_runtime
