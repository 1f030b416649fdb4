#pragma once

// A module function that the interpreter calls directly (vectorcall), without pybind11's
// dispatch, for calls whose own work is smaller than that dispatch. It has two forms, told
// apart by their parameter names (by keyword) or their count (by position); each C++ function
// takes its arguments as objects, in its form's order. A C++ exception becomes its Python
// exception as in any other function of the module.

#include "integers.hpp"

#include <array>
#include <cstddef>
#include <exception>
#include <string>

namespace korvo_python {

namespace detail_fast {

template <std::size_t N>
using Names = std::array<const char*, N>;

struct Forms {
  const char* name;
  Names<4> four;
  void (*four_call)(const pybind11::object&, const pybind11::object&, const pybind11::object&,
                    const pybind11::object&);
  Names<3> three;
  void (*three_call)(const pybind11::object&, const pybind11::object&, const pybind11::object&);
};

// The arguments of a call in the order of `names`, or none when the call does not fit them.
template <std::size_t N>
bool bind(const Names<N>& names, PyObject* const* args, std::size_t positional, PyObject* keywords,
          std::array<pybind11::object, N>& bound) {
  const std::size_t given =
      keywords == nullptr
          ? 0
          : korvo_exchange::checked_narrow<std::size_t>(PyTuple_GET_SIZE(keywords)).value_or(0);
  if (positional + given != N) {
    return false;
  }
  for (std::size_t i = 0; i < positional; ++i) {
    bound[i] = pybind11::reinterpret_borrow<pybind11::object>(args[i]);
  }
  for (std::size_t k = 0; k < given; ++k) {
    const char* keyword = PyUnicode_AsUTF8(PyTuple_GET_ITEM(keywords, k));
    if (keyword == nullptr) {
      PyErr_Clear();
      return false;
    }
    std::size_t i = positional;
    while (i < N && std::string(names[i]) != keyword) {
      ++i;
    }
    if (i == N || bound[i]) {
      return false;  // unknown, or given by position too
    }
    bound[i] = pybind11::reinterpret_borrow<pybind11::object>(args[positional + k]);
  }
  return true;
}

inline std::string signature(const char* name, const auto& names) {
  std::string text = std::string(name) + "(";
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += std::string(i == 0 ? "" : ", ") + names[i];
  }
  return text + ")";
}

template <const Forms* F>
PyObject* call(PyObject* /*self*/, PyObject* const* args, Py_ssize_t count, PyObject* keywords) {
  try {
    // The interpreter gives a METH_FASTCALL function the plain count, 0 or more.
    const auto positional = korvo_exchange::checked_narrow<std::size_t>(count).value_or(0);
    std::array<pybind11::object, 4> four;
    std::array<pybind11::object, 3> three;
    if (bind(F->four, args, positional, keywords, four)) {
      F->four_call(four[0], four[1], four[2], four[3]);
    } else if (bind(F->three, args, positional, keywords, three)) {
      F->three_call(three[0], three[1], three[2]);
    } else {
      throw pybind11::type_error(F->name + std::string("() takes ") +
                                 signature(F->name, F->four) + " or " +
                                 signature(F->name, F->three));
    }
    Py_RETURN_NONE;
  } catch (pybind11::error_already_set& error) {
    error.restore();
    return nullptr;
  } catch (...) {
    if (!pybind11::detail::apply_exception_translators(
            pybind11::detail::get_local_internals().registered_exception_translators) &&
        !pybind11::detail::apply_exception_translators(
            pybind11::detail::get_internals().registered_exception_translators)) {
      PyErr_SetString(PyExc_SystemError, "an exception escaped the module's translators");
    }
    return nullptr;
  }
}

}  // namespace detail_fast

// Adds the function of the forms `F` to `m`.
template <const detail_fast::Forms* F>
void add_fast_function(pybind11::module_& m, const char* doc) {
  static PyMethodDef definition{F->name, reinterpret_cast<PyCFunction>(
                                             reinterpret_cast<void (*)()>(&detail_fast::call<F>)),
                                METH_FASTCALL | METH_KEYWORDS, doc};
  const pybind11::object function = pybind11::reinterpret_steal<pybind11::object>(
      PyCFunction_NewEx(&definition, nullptr, m.attr("__name__").ptr()));
  if (!function) {
    throw pybind11::error_already_set();
  }
  m.add_object(F->name, function);
}

}  // namespace korvo_python
