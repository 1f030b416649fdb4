/*
 * Binds the readers of graph files and stored layouts, and the limit records they take. Each bound
 * function hands its reader as a lambda to `read_without_gil`, which runs it with the GIL released
 * and then, holding the GIL again, passes the result to `value_or_raise`. The dict form is first
 * written out as JSON text and then takes the path of a string.
 */
#include <korvo_graph_file.hpp>

#include <pybind11/stl/filesystem.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "bindings.hpp"
#include "errors.hpp"
#include "record.hpp"

namespace korvo_python {

namespace kg = korvo_graph_file;
using py::arg;

namespace {

// The readers run without the GIL: they work on their own copy of the path, and on the text of
// a Python str that the call holds.
auto read_without_gil(const auto& read) {
  // Declared outside the inner block so that it outlives the release of the GIL; the result type
  // must therefore be default constructible.
  decltype(read()) result;
  {
    // Its destructor takes the GIL back at the end of the block, also when `read` throws, so an
    // exception reaches pybind11 with the GIL held. `read` must touch no Python object.
    const py::gil_scoped_release unlocked;
    result = read();
  }
  return value_or_raise(std::move(result));
}

}  // namespace

void bind_graph_file(py::module_& m) {
  // Must come before the functions below: pybind11 converts the default `GraphFileLimits{}` to a
  // Python object while `def` runs, which fails if the class is not yet registered.
  bind_record<kg::GraphFileLimits>(m, "GraphFileLimits", "What a graph file may hold.",
                                   Field<&kg::GraphFileLimits::max_bytes>{"max_bytes"},
                                   Field<&kg::GraphFileLimits::max_bindings>{"max_bindings"},
                                   Field<&kg::GraphFileLimits::max_slices>{"max_slices"},
                                   Field<&kg::GraphFileLimits::max_shape_rank>{"max_shape_rank"});
  m.def(
      "read_graph_file",
      [](const std::filesystem::path& path, const kg::GraphFileLimits& limits) {
        return read_without_gil([&] { return kg::read_graph_file(path, limits); });
      },
      arg("path"), py::arg_v("limits", kg::GraphFileLimits{}),
      "Reads the graph description (JSON) at `path`, as korvo-hostx does.");
  m.def(
      "read_graph_text",
      [](std::string_view text, const kg::GraphFileLimits& limits) {
        return read_without_gil([&] { return kg::read_graph_text(text, limits); });
      },
      arg("text"), py::arg_v("limits", kg::GraphFileLimits{}),
      "Reads a graph description held in a string.");
  // Bound before the layout readers for the same reason as `GraphFileLimits`: it is their default
  // argument.
  bind_record<kg::LayoutFileLimits>(m, "LayoutFileLimits", "What a stored layout file may hold.",
                                    Field<&kg::LayoutFileLimits::max_bytes>{"max_bytes"});
  m.def(
      "read_layout_file",
      [](const std::filesystem::path& path, const kg::LayoutFileLimits& limits) {
        return read_without_gil([&] { return kg::read_layout_file(path, limits); });
      },
      arg("path"), py::arg_v("limits", kg::LayoutFileLimits{}),
      "Reads a stored layout (JSON, as `korvo-hostx layout --json` writes it) at `path`.");
  m.def(
      "read_layout_text",
      [](std::string_view text, const kg::LayoutFileLimits& limits) {
        return read_without_gil([&] { return kg::read_layout_text(text, limits); });
      },
      arg("text"), py::arg_v("limits", kg::LayoutFileLimits{}),
      "Reads a stored layout held in a string.");
  // `json.dumps` runs with the GIL held and its result is copied into `text`, so the reader needs
  // nothing of the dict. A value that JSON cannot hold raises from `dumps`, before the reader
  // starts; an integer key becomes a string, so `{1: 2}` is read as `{"1": 2}`. The limits go to
  // the reader with this text.
  m.def(
      "read_graph",
      [](const py::dict& description, const kg::GraphFileLimits& limits) {
        // The same reader, on the JSON text of the dict, so that it is checked the same way.
        const std::string text = py::str(py::module_::import("json").attr("dumps")(description));
        return read_without_gil([&] { return kg::read_graph_text(text, limits); });
      },
      arg("description"), py::arg_v("limits", kg::GraphFileLimits{}),
      "Reads a graph description given as a dict of the graph file's fields.");
}

}  // namespace korvo_python
