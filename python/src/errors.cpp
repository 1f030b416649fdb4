/*
 * Turns the libraries' errors, thrown by the bindings as small C++ failure structs, into Python
 * exceptions with attributes. bind_errors creates the exception classes, keeps them in the
 * file-scope pointers below, hangs the Kind enumerations on them and registers a translator with
 * pybind11. When a binding throws, the translator finds the failure's type, a builder calls the
 * Python class with the message and sets the attributes, and set_error makes the object the
 * pending Python error. Builders nest, so a run or session error can hold a runtime error, which
 * can hold an exchange error. The pointers are null until bind_errors has run, so no builder may
 * be used before it.
 */
#include "errors.hpp"

#include <string>
#include <vector>

#include "korvo_exchange/hex_text.hpp"
#include "record.hpp"

namespace korvo_python {
namespace {

using korvo_exchange::ExchangeError;
using korvo_runtime::RuntimeError;

// The classes live as long as the interpreter: the module is never unloaded.
PyObject* exchange_error_type = nullptr;
// Besides its own failures, this is the class of the runtime errors nested in RunError and
// SessionError and of the objects the one-argument runtime_error_object makes.
PyObject* runtime_error_type = nullptr;
PyObject* staging_error_type = nullptr;
PyObject* buffer_size_error_type = nullptr;
PyObject* graph_file_error_type = nullptr;
PyObject* model_error_type = nullptr;
PyObject* tile_memory_error_type = nullptr;
PyObject* run_error_type = nullptr;
PyObject* session_error_type = nullptr;
// Has no builder: its failure carries only a message, which the translator sets directly.
PyObject* text_error_type = nullptr;

// Returns a new reference that the caller owns. `name` has to be dotted, as Python takes the part
// before the last dot for the module, and `base` may be one class or a tuple of classes. On
// failure Python's own error is already set and is carried on as error_already_set, which leaves
// bind_errors at that point.
PyObject* new_exception(const char* name, const char* doc, PyObject* base) {
  PyObject* type = PyErr_NewExceptionWithDoc(name, doc, base, nullptr);
  if (type == nullptr) {
    throw py::error_already_set();
  }
  return type;
}

// The variant's payload: the tile, count or address as an int, the operand text, or None.
py::object payload(const ExchangeError& error) {
  // The tests ask whether a value is present, not whether it is nonzero: tile 0 gives the int 0,
  // not None. The first accessor that has something wins.
  if (const auto tile = error.logical_tile()) {
    return py::int_(*tile);
  }
  if (const auto count = error.exchange_count()) {
    return py::int_(*count);
  }
  if (const auto address = error.tile_address()) {
    return py::int_(*address);
  }
  // The length is passed along, so the text need not end in a null character.
  if (const auto operand = error.schedule_operand()) {
    return py::str(operand->data(), operand->size());
  }
  return py::none();
}

py::object exchange_error_object(const ExchangeError& error) {
  // Calling the class with the message is what makes str() of the exception the library's text;
  // the attributes set afterwards do not change it.
  py::object object = py::handle(exchange_error_type)(error.message());
  object.attr("variant") = error.kind();
  object.attr("payload") = payload(error);
  object.attr("message") = error.message();
  object.attr("diagnostic") = error.diagnostic();
  return object;
}

// add_note needs Python 3.11 or later. The notes keep their order and are printed below the
// message in a traceback, so a line "tile 3" shows as "note: tile 3".
void add_notes(const py::object& object, const std::vector<std::string>& notes) {
  for (const std::string& note : notes) {
    object.attr("add_note")("note: " + note);
  }
}

// Builds a RuntimeError or one of its subclasses, chosen by `type`. `explained` supplies only the
// layout or program explanation; the message, kind and diagnostic come from `error`. The seven
// explanation attributes are set in every case, to None where nothing is known, so Python code can
// read them without checking that they exist.
py::object runtime_error_object(const RuntimeError& error, PyObject* type,
                                const RuntimeFailure& explained) {
  py::object object = py::handle(type)(error.message());
  object.attr("kind") = error.kind();
  const auto wrapped = error.exchange_error();
  // The wrapped error is a complete exception object, but it is only stored here and never raised
  // by itself.
  object.attr("exchange_error") = wrapped ? exchange_error_object(*wrapped) : py::none();
  object.attr("message") = error.message();
  object.attr("diagnostic") = error.diagnostic();
  // Where and why, from the explanation; None where it does not say.
  py::object explanation = py::none();
  py::object binding = py::none();
  py::object slice = py::none();
  py::object chunk = py::none();
  py::object rule = py::none();
  py::object values = py::none();
  py::object reason = py::none();
  // The layout is looked at first, and a program explanation is used only when there is no layout.
  // A layout fills binding, slice, chunk and reason and leaves rule and values None; a program
  // does the opposite, sharing only reason.
  if (const auto& layout = explained.layout) {
    explanation = py::cast(*layout);
    binding = py::cast(layout->binding);
    slice = py::cast(layout->slice);
    chunk = read_only(layout->chunk, "RuntimeError.chunk");
    reason = py::cast(layout->reason);
    add_notes(object, layout->notes());
  } else if (const auto& program = explained.program) {
    explanation = py::cast(*program);
    // A program explanation can come without a refusal. Then rule, values and reason stay None,
    // while explanation and the notes are still set.
    if (const auto& refusal = program->refusal) {
      rule = py::cast(refusal->refusal.rule());
      // The tuple has three entries whatever the rule is, in the order of the refusal's own
      // indices 0, 1 and 2.
      values = py::make_tuple(refusal->refusal.value(0), refusal->refusal.value(1),
                              refusal->refusal.value(2));
      reason = py::cast(refusal->refusal.reason());
    }
    add_notes(object, program->notes());
  }
  object.attr("explanation") = explanation;
  object.attr("binding") = binding;
  object.attr("slice") = slice;
  object.attr("chunk") = chunk;
  object.attr("rule") = rule;
  object.attr("values") = values;
  object.attr("reason") = reason;
  return object;
}

// Serves StagingError and BufferSizeError. The failure made here holds no layout or program, so
// the explanation attributes are None and no notes are added.
py::object staging_error_object(const RuntimeError& error, PyObject* type,
                                std::optional<std::size_t> binding) {
  py::object object = runtime_error_object(error, type, RuntimeFailure{error});
  // Has to follow runtime_error_object, which sets `binding` to None. Presence is tested, so
  // binding 0 arrives as 0 and only a missing one as None.
  object.attr("binding") = binding ? py::cast(*binding) : py::none();
  return object;
}

py::object graph_file_error_object(const korvo_graph_file::GraphFileError& error) {
  // The exception's text comes from graph_file_error_text, while the `message` attribute below is
  // the bare message, so the two can differ.
  py::object object = py::handle(graph_file_error_type)(graph_file_error_text(error));
  object.attr("json_path") = error.json_path;
  object.attr("message") = error.message;
  return object;
}

py::object model_error_object(const korvo_sim::ModelError& error) {
  py::object object = py::handle(model_error_type)(error.message());
  object.attr("tile") = error.tile;
  object.attr("instruction") = error.instruction;
  object.attr("word") = error.word;
  object.attr("expected") = error.expected;
  object.attr("message") = error.message();
  return object;
}

// The range holds numbers only, so the sentence is put together here: 16 bytes on tile 3 read "16
// bytes at <address> of tile 3 lie outside the tile memory of the model", with the address written
// by hex_text.
py::object tile_memory_error_object(const korvo_sim::TileMemoryRange& range) {
  py::object object = py::handle(tile_memory_error_type)(
      std::to_string(range.bytes) + " bytes at " + korvo_exchange::hex_text(range.address) +
      " of tile " + std::to_string(range.tile) + " lie outside the tile memory of the model");
  object.attr("tile") = range.tile;
  object.attr("address") = range.address;
  object.attr("bytes") = range.bytes;
  return object;
}

py::object run_error_object(const korvo_sim::RunError& error) {
  py::object object = py::handle(run_error_type)(error.message);
  object.attr("kind") = error.kind;
  // The nested error is built without an explanation, so its own explanation, rule and reason are
  // None; the notes of the run are added to the outer object instead.
  object.attr("runtime_error") =
      error.runtime ? runtime_error_object(*error.runtime, runtime_error_type,
                                           RuntimeFailure{*error.runtime})
                    : py::none();
  object.attr("model_error") = error.model ? model_error_object(*error.model) : py::none();
  object.attr("finding") = read_only(error.finding, "RunError.finding");
  object.attr("transfer") = py::cast(error.transfer);
  object.attr("tile") = py::cast(error.tile);
  object.attr("packet_bytes") = py::cast(error.packet_bytes);
  object.attr("message") = error.message;
  add_notes(object, error.notes);
  return object;
}

py::object session_error_object(const korvo_runtime::HostSessionError& error) {
  py::object object = py::handle(session_error_type)(error.message);
  object.attr("kind") = error.kind;
  object.attr("message") = error.message;
  // The attribute holds the lines as they are, for code to read; the copies added by add_notes
  // carry the "note: " prefix.
  object.attr("notes") = error.notes;
  add_notes(object, error.notes);  // shown under the message in a traceback
  object.attr("runtime_error") =
      error.runtime ? runtime_error_object(*error.runtime, runtime_error_type,
                                           RuntimeFailure{*error.runtime})
                    : py::none();
  object.attr("transfer") = error.transfer ? py::cast(*error.transfer) : py::none();
  return object;
}

// PyErr_SetObject takes its own reference, so `object` may go out of scope afterwards. `type` has
// to be the class the object was built from.
void set_error(PyObject* type, const py::object& object) {
  PyErr_SetObject(type, object.ptr());
}

}  // namespace

// The overload for other binding files. It fills in the plain RuntimeError class and an empty
// explanation.
py::object runtime_error_object(const RuntimeError& error) {
  return runtime_error_object(error, runtime_error_type, RuntimeFailure{error});
}

// Order matters here: a class must exist before it serves as a base, and the enumerations need
// their class as a scope.
void bind_errors(py::module_& root, py::module_& exchange, py::module_& runtime,
                 py::module_& graph_file, py::module_& sim) {
  // This reference and those in the pointers are never released. add_object takes a further one
  // for the module, so deleting a name from a module does not free the class.
  PyObject* base = new_exception("korvo.Error", "The base of the errors of the korvo libraries.",
                                 PyExc_Exception);
  exchange_error_type = new_exception(
      "korvo.exchange.ExchangeError",
      "An error of the exchange library: `variant` (ExchangeError.Kind), `payload` (the tile, "
      "count or address as an int, the operand text, or None), `message`, `diagnostic`.",
      base);
  // Named like the builtin, and so also one: `except RuntimeError` catches it.
  const py::tuple runtime_bases = py::make_tuple(py::handle(base), py::handle(PyExc_RuntimeError));
  runtime_error_type = new_exception(
      "korvo.runtime.RuntimeError",
      "An error of the runtime, also a builtin RuntimeError: `kind` (RuntimeError.Kind), "
      "`exchange_error` (the wrapped ExchangeError, or None), `message`, `diagnostic`.",
      runtime_bases.ptr());
  // Both StagingError and BufferSizeError can thus be caught as korvo.Error, as the builtin
  // RuntimeError or as ValueError.
  const py::tuple staging_bases =
      py::make_tuple(py::handle(runtime_error_type), py::handle(PyExc_ValueError));
  staging_error_type = new_exception(
      "korvo.runtime.StagingError",
      "A RuntimeError of the staging for the buffers it was given, also a ValueError: a tensor "
      "that shares bytes with the area (`binding` is that tensor), or a BufferSizeError.",
      staging_bases.ptr());
  buffer_size_error_type = new_exception(
      "korvo.runtime.BufferSizeError",
      "A StagingError for a wrong count or size of tensors or an area smaller than the pages; "
      "`binding` is the binding whose tensor has the wrong size, or None.",
      staging_error_type);
  const py::tuple text_bases = py::make_tuple(py::handle(base), py::handle(PyExc_ValueError));
  text_error_type = new_exception(
      "korvo.TextError", "A str that cannot be written as UTF-8 (a lone surrogate), also a ValueError.",
      text_bases.ptr());
  graph_file_error_type = new_exception(
      "korvo.graph_file.GraphFileError",
      "Why a graph file was refused: `json_path` names the value (empty for the file as a "
      "whole), `message` says what is wrong; str() is both.",
      base);
  model_error_type = new_exception(
      "korvo.sim.ModelError",
      "A break of what the words of an exchange promise, found while a tile ran its program: "
      "`tile`, `instruction` (its index), `word`, `expected`, `message`.",
      base);
  tile_memory_error_type = new_exception(
      "korvo.sim.TileMemoryRangeError",
      "A tile memory access outside the model's tiles: `tile`, `address`, `bytes`.", base);
  run_error_type = new_exception(
      "korvo.sim.RunError",
      "Why a layout could not be run to the end: `kind` (RunError.Kind), `runtime_error` and "
      "`model_error` (the error behind it, or None), `message`.",
      base);
  session_error_type = new_exception(
      "korvo.runtime.SessionError",
      "Why a session was not made or a call was refused: `kind` (SessionError.Kind), "
      "`message`, `notes` (where, as lines), `runtime_error` (the error behind it, or None), "
      "`transfer` (of the program that failed, or None).",
      base);
  // add_object refuses a name the module already has, so these calls need modules where the names
  // are still free.
  root.add_object("Error", py::handle(base));
  runtime.add_object("SessionError", py::handle(session_error_type));
  root.add_object("TextError", py::handle(text_error_type));
  exchange.add_object("ExchangeError", py::handle(exchange_error_type));
  runtime.add_object("RuntimeError", py::handle(runtime_error_type));
  runtime.add_object("StagingError", py::handle(staging_error_type));
  runtime.add_object("BufferSizeError", py::handle(buffer_size_error_type));
  graph_file.add_object("GraphFileError", py::handle(graph_file_error_type));
  sim.add_object("ModelError", py::handle(model_error_type));
  sim.add_object("TileMemoryRangeError", py::handle(tile_memory_error_type));
  sim.add_object("RunError", py::handle(run_error_type));

  // The enumeration is placed on the exception class, not on the module. Setting `variant`
  // converts the library's kind to Python, which needs this registration.
  bind_enum<ExchangeError::Kind>(py::handle(exchange_error_type), "Kind",
                                 "The variant of an ExchangeError.",
                                 {{"Tile", ExchangeError::Kind::Tile},
                                  {"DuplicateTile", ExchangeError::Kind::DuplicateTile},
                                  {"Count", ExchangeError::Kind::Count},
                                  {"ReceiverSet", ExchangeError::Kind::ReceiverSet},
                                  {"Schedule", ExchangeError::Kind::Schedule},
                                  {"Address", ExchangeError::Kind::Address},
                                  {"HostPacket", ExchangeError::Kind::HostPacket}});
  // StagingError and BufferSizeError inherit this Kind as an ordinary class attribute.
  bind_enum<RuntimeError::Kind>(py::handle(runtime_error_type), "Kind",
                                "What a RuntimeError holds.",
                                {{"Exchange", RuntimeError::Kind::Exchange},
                                 {"Narrowing", RuntimeError::Kind::Narrowing},
                                 {"Message", RuntimeError::Kind::Message}});
  using korvo_sim::RunError;
  bind_enum<RunError::Kind>(py::handle(run_error_type), "Kind", "Why a layout run stopped.",
                            {{"Tensors", RunError::Kind::Tensors},
                             {"Staging", RunError::Kind::Staging},
                             {"Placement", RunError::Kind::Placement},
                             {"NoRoom", RunError::Kind::NoRoom},
                             {"Program", RunError::Kind::Program},
                             {"Model", RunError::Kind::Model},
                             {"Layout", RunError::Kind::Layout},
                             {"CommandWord", RunError::Kind::CommandWord}});

  using korvo_runtime::HostSessionError;
  bind_enum<HostSessionError::Kind>(py::handle(session_error_type), "Kind",
                                    "Why a session or a call was refused.",
                                    {{"Layout", HostSessionError::Kind::Layout},
                                     {"Program", HostSessionError::Kind::Program},
                                     {"Tensors", HostSessionError::Kind::Tensors},
                                     {"Device", HostSessionError::Kind::Device},
                                     {"Order", HostSessionError::Kind::Order}});

  // The failure structs are not derived from one another, so the order of the catch clauses does
  // not matter. An exception that none of them matches leaves the lambda, and pybind11 offers it
  // to the next translator. An exception thrown while a builder runs leaves the same way and takes
  // the place of the first one.
  py::register_exception_translator([](std::exception_ptr failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const ExchangeFailure& f) {
      set_error(exchange_error_type, exchange_error_object(f.error));
    } catch (const RuntimeFailure& f) {
      // The whole failure is handed over, not just its error: this is the one route by which an
      // explanation reaches the Python object.
      set_error(runtime_error_type, runtime_error_object(f.error, runtime_error_type, f));
    } catch (const BufferSizeFailure& f) {
      // The same class goes to the builder and to set_error, so the object's type and the pending
      // error type agree.
      set_error(buffer_size_error_type,
                staging_error_object(f.error, buffer_size_error_type, f.binding));
    } catch (const StagingFailure& f) {
      set_error(staging_error_type, staging_error_object(f.error, staging_error_type, f.binding));
    } catch (const GraphFileFailure& f) {
      set_error(graph_file_error_type, graph_file_error_object(f.error));
    } catch (const ModelFailure& f) {
      set_error(model_error_type, model_error_object(f.error));
    } catch (const TileMemoryFailure& f) {
      set_error(tile_memory_error_type, tile_memory_error_object(f.error));
    } catch (const RunFailure& f) {
      set_error(run_error_type, run_error_object(f.error));
    } catch (const SessionFailure& f) {
      set_error(session_error_type, session_error_object(f.error));
    } catch (const TextFailure& f) {
      PyErr_SetString(text_error_type, f.message.c_str());
    }
  });
}

}  // namespace korvo_python
