#pragma once

#include "integers.hpp"

namespace korvo_python {

// The parts of the module, bound in this order: records before the operations that take them.
void bind_exchange_records(pybind11::module_& exchange);
void bind_exchange_operations(pybind11::module_& exchange);
void bind_package_records(pybind11::module_& package);
void bind_compiler_records(pybind11::module_& compiler);
void bind_runtime_records(pybind11::module_& runtime);
void bind_runtime_operations(pybind11::module_& runtime);
void bind_staging(pybind11::module_& runtime);
void bind_collector(pybind11::module_& runtime);
void bind_exchange_explanations(pybind11::module_& exchange);
void bind_runtime_explanations(pybind11::module_& runtime);
void bind_graph_file(pybind11::module_& graph_file);
void bind_sim_records(pybind11::module_& sim);
void bind_sim_model(pybind11::module_& sim);
void bind_sim_run(pybind11::module_& sim);
void bind_session(pybind11::module_& runtime, pybind11::module_& sim);

}  // namespace korvo_python
