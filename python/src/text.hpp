#pragma once

// Included by integers.hpp, and so before any other pybind11 use: texts of the libraries are
// Python str both ways. A text field or parameter takes a str only (bytes are a TypeError, as
// any other type), and a str that is not UTF-8 (a lone surrogate) is a korvo.TextError, also a
// ValueError, at once; a text the libraries give back that is not UTF-8 comes out with its
// bytes escaped (\xff), so that no later call raises UnicodeDecodeError.

#include <pybind11/pybind11.h>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "korvo_exchange/checked.hpp"

namespace korvo_python {

// Thrown when a str cannot be written as UTF-8; the translator raises korvo.TextError.
struct TextFailure {
  std::string message;
};

}  // namespace korvo_python

namespace pybind11::detail {

template <>
struct type_caster<std::string> {
  PYBIND11_TYPE_CASTER(std::string, const_name("str"));

  bool load(handle source, bool /*convert*/) {
    if (PyUnicode_Check(source.ptr()) == 0) {
      return false;
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(source.ptr(), &size);
    if (text == nullptr) {
      const error_already_set failure;
      throw korvo_python::TextFailure{std::string("a text that is not UTF-8: ") + failure.what()};
    }
    // The protocol gives a size of 0 or more.
    value.assign(text, korvo_exchange::checked_narrow<std::size_t>(size).value_or(0));
    return true;
  }

  static handle cast(const std::string& source, return_value_policy /*policy*/,
                     handle /*parent*/) {
    const auto size = korvo_exchange::checked_narrow<Py_ssize_t>(source.size());
    if (!size) {
      throw std::overflow_error("text longer than Python can index");
    }
    return PyUnicode_DecodeUTF8(source.data(), *size, "backslashreplace");
  }
};

}  // namespace pybind11::detail
