/*
 * Binds the functions that lay out a graph's host data and assemble host programs. The wrappers
 * call the library and return its value; on a refusal they ask the library for an explanation and
 * throw both as a `RuntimeFailure`. The explanation is worked out only after a failure, so a
 * successful call does not pay for it.
 */
#include <korvo_runtime.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>

#include "bindings.hpp"
#include "errors.hpp"
#include "record.hpp"

namespace korvo_python {

namespace kr = korvo_runtime;
using py::arg;

namespace {

// The value of a layout operation on `graph`, or its error raised with the explanation of the
// refusal.
template <class T>
T explained_layout(std::expected<T, kr::RuntimeError> result, const kr::ExecutableGraph& graph) {
  if (!result) {
    // Works from the graph again, not from the failed result. The GIL is held throughout, so
    // Python code cannot change `graph` between the refusal and its explanation.
    auto explanation = kr::explain_host_layout(graph);
    // `explain_host_layout` covers the layout as a whole, while `result` may come from
    // `place_host_bindings` alone. If the two report different errors, the failure is raised with
    // its own error and no explanation.
    if (explanation && explanation->error != result.error()) {
      explanation.reset();  // it explains another refusal
    }
    throw RuntimeFailure{result.error(), std::move(explanation)};
  }
  return std::move(*result);
}

// The `kr::` qualifier matters: without it the wrapper's own name would be found first.
kr::HostLayout build_host_layout(const kr::ExecutableGraph& graph) {
  return explained_layout(kr::build_host_layout(graph), graph);
}

kr::HostPlacement place_host_bindings(const kr::ExecutableGraph& graph) {
  return explained_layout(kr::place_host_bindings(graph), graph);
}

korvo_exchange::TileToHostProgram assemble_host_program(kr::HostTransfer transfer,
                                                        kr::HostProgramRole role,
                                                        std::uint32_t packet_address,
                                                        std::uint32_t command_address,
                                                        std::uint32_t zero_read_address) {
  auto program = kr::assemble_host_program(transfer, role, packet_address, command_address,
                                           zero_read_address);
  if (!program) {
    // The layout explanation is left empty and the program's goes in the next place. It is given
    // the same five arguments as the refused call, so it describes that call.
    throw RuntimeFailure{program.error(), std::nullopt,
                         kr::explain_host_program(transfer, role, packet_address,
                                                  command_address, zero_read_address)};
  }
  return std::move(*program);
}

}  // namespace

void bind_runtime_operations(py::module_& m) {
  m.attr("DEFAULT_PACKET_ADDRESS") = kr::DEFAULT_PACKET_ADDRESS;
  m.attr("DEFAULT_COMMAND_ADDRESS") = kr::DEFAULT_COMMAND_ADDRESS;
  m.attr("DEFAULT_ZERO_READ_ADDRESS") = kr::DEFAULT_ZERO_READ_ADDRESS;

  m.def("build_host_layout", &build_host_layout, arg("graph"),
        "Places the graph's host inputs and outputs in host pages and lists every transfer.");
  m.def("place_host_bindings", &place_host_bindings, arg("graph"),
        "Places every host binding as build_host_layout does.");
  // Addresses pass through the integer conversion of `integers.hpp`: 4294967295 is accepted, while
  // 4294967296 or -1 raises OverflowError before the wrapper runs, and 1.5 is a TypeError.
  m.def("assemble_host_program", &assemble_host_program, arg("transfer"), arg("role"),
        arg("packet_address"), arg("command_address"), arg("zero_read_address"),
        "The tile program that carries out `transfer` in `role`.");
  m.def("host_packet_size", raising<&kr::host_packet_size>, arg("transfer"),
        "Bytes of packet words of the transfer's complete program.");
}

}  // namespace korvo_python
