#pragma once

// The libraries' errors as Python exceptions. `korvo.Error` is the base of
// `korvo.exchange.ExchangeError` (attributes `variant`, `payload`, `message`, `diagnostic`) and
// `korvo.runtime.RuntimeError` (attributes `kind`, `exchange_error`, `message`, `diagnostic`);
// the exception's text is the library's message.

#include "integers.hpp"

#include <expected>
#include <utility>

#include "korvo_exchange/error.hpp"
#include "korvo_runtime/runtime_error.hpp"

namespace korvo_python {

// Thrown by the bindings and turned into the Python exception by the translator.
struct ExchangeFailure {
  korvo_exchange::ExchangeError error;
};
struct RuntimeFailure {
  korvo_runtime::RuntimeError error;
};

[[noreturn]] inline void raise(const korvo_exchange::ExchangeError& error) {
  throw ExchangeFailure{error};
}
[[noreturn]] inline void raise(const korvo_runtime::RuntimeError& error) {
  throw RuntimeFailure{error};
}

// The value of a library result, or its error raised.
template <class T, class E>
T value_or_raise(std::expected<T, E> result) {
  if (!result) {
    raise(result.error());
  }
  if constexpr (!std::is_void_v<T>) {
    return std::move(*result);
  }
}

template <auto Function, class = decltype(Function)>
struct Raising;
template <auto Function, class Result, class... Parameters>
struct Raising<Function, Result (*)(Parameters...)> {
  static auto call(Parameters... arguments) {
    return value_or_raise(Function(std::forward<Parameters>(arguments)...));
  }
};

// A library operation with its parameters, that returns its value or raises its error.
template <auto Function>
inline constexpr auto raising = &Raising<Function>::call;

// Creates the three exception classes in `root`, `exchange` and `runtime`, with the
// enumerations `ExchangeError.Kind` and `RuntimeError.Kind`, and registers the translator.
void bind_errors(pybind11::module_& root, pybind11::module_& exchange, pybind11::module_& runtime);

}  // namespace korvo_python
