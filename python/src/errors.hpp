#pragma once

// The libraries' errors as Python exceptions. `korvo.Error` is the base of
// `korvo.exchange.ExchangeError` (attributes `variant`, `payload`, `message`, `diagnostic`),
// `korvo.runtime.RuntimeError` (attributes `kind`, `exchange_error`, `message`, `diagnostic`, and
// where a layout or program was refused `explanation`, `binding`, `slice`, `chunk`, `rule`,
// `values`, `reason`, with the explanation's lines as notes) with
// its subclass `korvo.runtime.StagingError`, also a ValueError (and `binding`), and its subclass
// `korvo.runtime.BufferSizeError`,
// `korvo.graph_file.GraphFileError` (`json_path`, `message`),
// `korvo.sim.ModelError` (`tile`, `instruction`, `word`, `expected`, `message`) and
// `korvo.sim.TileMemoryRangeError` (`tile`, `address`, `bytes`), `korvo.sim.RunError`
// (`kind`, `runtime_error`, `model_error`, `finding`, `transfer`, `tile`, `packet_bytes`,
// `message`, its notes as notes) and `korvo.runtime.SessionError` (`kind`, `message`, `notes`,
// `runtime_error`, `transfer`); the exception's text is the library's message.

#include "integers.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <utility>

#include "korvo_exchange/error.hpp"
#include "korvo_graph_file/read_graph.hpp"
#include "korvo_runtime/layout/host_layout_explanation.hpp"
#include "korvo_runtime/programs/host_program_explanation.hpp"
#include "korvo_runtime/runtime_error.hpp"
#include "korvo_runtime/session/host_exchange_session.hpp"
#include "korvo_sim/memory/tile_memory.hpp"
#include "korvo_sim/model/model_error.hpp"
#include "korvo_sim/run/run_error.hpp"

namespace korvo_python {

// Thrown by the bindings and turned into the Python exception by the translator.
struct ExchangeFailure {
  korvo_exchange::ExchangeError error;
};
// With the explanation of the refused layout or program, when the call has one.
struct RuntimeFailure {
  korvo_runtime::RuntimeError error;
  std::optional<korvo_runtime::HostLayoutExplanation> layout{};
  std::optional<korvo_runtime::HostProgramExplanation> program{};
};
// A staging call refused the buffers it was given; `binding` is the one of the wrong size.
struct BufferSizeFailure {
  korvo_runtime::RuntimeError error;
  std::optional<std::size_t> binding;
};
// A staging call refused a tensor that shares bytes with the area; `binding` is that tensor.
struct StagingFailure {
  korvo_runtime::RuntimeError error;
  std::optional<std::size_t> binding;
};
struct GraphFileFailure {
  korvo_graph_file::GraphFileError error;
};
struct ModelFailure {
  korvo_sim::ModelError error;
};
struct TileMemoryFailure {
  korvo_sim::TileMemoryRange error;
};
struct RunFailure {
  korvo_sim::RunError error;
};
struct SessionFailure {
  korvo_runtime::HostSessionError error;
};

[[noreturn]] inline void raise(const korvo_exchange::ExchangeError& error) {
  throw ExchangeFailure{error};
}
[[noreturn]] inline void raise(const korvo_runtime::RuntimeError& error) {
  throw RuntimeFailure{error};
}
[[noreturn]] inline void raise(const korvo_graph_file::GraphFileError& error) {
  throw GraphFileFailure{error};
}
[[noreturn]] inline void raise(const korvo_sim::ModelError& error) {
  throw ModelFailure{error};
}
[[noreturn]] inline void raise(const korvo_sim::TileMemoryRange& error) {
  throw TileMemoryFailure{error};
}
[[noreturn]] inline void raise(const korvo_sim::RunError& error) {
  throw RunFailure{error};
}
[[noreturn]] inline void raise(const korvo_runtime::HostSessionError& error) {
  throw SessionFailure{error};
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

template <auto Function, class Result, class Class, class... Parameters>
struct Raising<Function, Result (Class::*)(Parameters...)> {
  static auto call(Class& self, Parameters... arguments) {
    return value_or_raise((self.*Function)(std::forward<Parameters>(arguments)...));
  }
};
template <auto Function, class Result, class Class, class... Parameters>
struct Raising<Function, Result (Class::*)(Parameters...) const> {
  static auto call(const Class& self, Parameters... arguments) {
    return value_or_raise((self.*Function)(std::forward<Parameters>(arguments)...));
  }
};

// A library operation (or member function) with its parameters, that returns its value or
// raises its error.
template <auto Function>
inline constexpr auto raising = &Raising<Function>::call;

// The exception object of a runtime error, without an explanation.
pybind11::object runtime_error_object(const korvo_runtime::RuntimeError& error);

// Creates the exception classes in `root`, `exchange`, `runtime`, `graph_file` and `sim`, with
// the enumerations `ExchangeError.Kind`, `RuntimeError.Kind` and `RunError.Kind`, and registers
// the translator.
void bind_errors(pybind11::module_& root, pybind11::module_& exchange, pybind11::module_& runtime,
                 pybind11::module_& graph_file, pybind11::module_& sim);

}  // namespace korvo_python
