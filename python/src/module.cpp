/*
 * Builds the module tree when the extension is imported: it creates the submodules, sets the scope
 * of the read-only classes, and then lets the binding functions fill each submodule. The order
 * matters, because binding a record also creates its read-only class in that scope, and pybind11
 * needs a class registered before a default argument can hold a value of it.
 */
#include "bindings.hpp"
#include "errors.hpp"
#include "record.hpp"

// The extension korvo._korvo; korvo/__init__.py makes its submodules korvo.exchange,
// korvo.package, korvo.compiler, korvo.runtime, korvo.graph_file and korvo.sim.
PYBIND11_MODULE(_korvo, root) {
  namespace py = pybind11;
  const auto submodule = [&root](const char* name, const char* doc) {
    // The new module is already an attribute of `root`, which keeps it alive after the local
    // handles here are gone.
    py::module_ m = root.def_submodule(name, doc);
    // Classes take their __module__ from it: the name users import.
    m.attr("__name__") = std::string("korvo.") + name;
    // The name has to be set before anything is bound, since a class reads it once, when it is
    // created: one bound in `sim` reports `korvo.sim`.
    return m;
  };
  py::module_ exchange = submodule("exchange",
                                   "The exchange library: host packet headers, "
                                   "planning, tile instructions and programs.");
  py::module_ package = submodule("package", "The package records of the host exchange.");
  py::module_ compiler = submodule("compiler", "The graph compiler's schedule records.");
  py::module_ runtime = submodule("runtime",
                                  "The runtime: its records, the host layout builder "
                                  "and the host program dispatch.");

  py::module_ graph_file =
      submodule("graph_file", "The reader of graph files that korvo-hostx reads.");
  py::module_ sim = submodule("sim",
                              "The exchange model: tile memory, tiles that run exchange "
                              "programs, and the host side that answers them.");

  // The read-only copies of the records, which list fields hold; not for construction.
  const py::module_ read_only = submodule("_readonly", "Read-only copies of the records.");
  // Stores a plain handle, which owns no reference. `define_read_only` uses it for every record
  // bound through `define_record`, so this line must stay ahead of the binding calls.
  korvo_python::read_only_scope() = read_only;
  korvo_python::bind_errors(root, exchange, runtime, graph_file, sim);
  // Within a library, records come before operations, so that the signatures pybind11 writes into
  // the docstrings can use the Python class names.
  korvo_python::bind_exchange_records(exchange);
  korvo_python::bind_exchange_operations(exchange);
  korvo_python::bind_exchange_explanations(exchange);
  korvo_python::bind_package_records(package);
  korvo_python::bind_compiler_records(compiler);
  korvo_python::bind_runtime_records(runtime);
  korvo_python::bind_runtime_operations(runtime);
  korvo_python::bind_runtime_explanations(runtime);
  korvo_python::bind_staging(runtime);
  korvo_python::bind_collector(runtime);
  korvo_python::bind_graph_file(graph_file);
  korvo_python::bind_sim_records(sim);
  korvo_python::bind_sim_model(sim);
  korvo_python::bind_sim_run(sim);
  korvo_python::bind_session(runtime, sim);
}
