/*
 * Exposes the layout and program-assembly functions of korvo_runtime, along with its default
 * addresses. The functions are bound through `raising`, and their records must be registered by
 * bind_runtime_records before Python can call them.
 */
#include <korvo_runtime.hpp>

#include "bindings.hpp"
#include "errors.hpp"
#include "record.hpp"

namespace korvo_python {

namespace kr = korvo_runtime;
using py::arg;

// The value form of build_host_layout, among its overloads.
constexpr std::expected<kr::HostLayout, kr::RuntimeError> (*build_host_layout)(
    const kr::ExecutableGraph&) = &kr::build_host_layout;

void bind_runtime_operations(py::module_& m) {
  // These become plain Python integers, copied at import: assigning a new value to the module
  // attribute has no effect on the C++ constants.
  m.attr("DEFAULT_PACKET_ADDRESS") = kr::DEFAULT_PACKET_ADDRESS;
  m.attr("DEFAULT_COMMAND_ADDRESS") = kr::DEFAULT_COMMAND_ADDRESS;
  m.attr("DEFAULT_ZERO_READ_ADDRESS") = kr::DEFAULT_ZERO_READ_ADDRESS;

  // The unqualified name is the function pointer defined above, which has already picked one
  // overload; the library functions below are named directly.
  m.def("build_host_layout", raising<build_host_layout>, arg("graph"),
        "Places the graph's host inputs and outputs in host pages and lists every transfer.");
  m.def("place_host_bindings", raising<&kr::place_host_bindings>, arg("graph"),
        "Places every host binding as build_host_layout does.");
  // No argument has a default, so a caller who wants the default addresses passes the DEFAULT_
  // constants explicitly.
  m.def("assemble_host_program", raising<&kr::assemble_host_program>, arg("transfer"), arg("role"),
        arg("packet_address"), arg("command_address"), arg("zero_read_address"),
        "The tile program that carries out `transfer` in `role`.");
  m.def("host_packet_size", raising<&kr::host_packet_size>, arg("transfer"),
        "Bytes of packet words of the transfer's complete program.");
}

}  // namespace korvo_python
