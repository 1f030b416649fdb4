#pragma once

// Every binding source includes this header before any other pybind11 use: it replaces
// pybind11's conversion of Python integers to the unsigned widths of the libraries, which wraps
// nothing but answers a negative or too large number with an unhelpful overload TypeError.
// Here such a number is an OverflowError that names the range; anything that is not an integer
// (a float, a string) stays a TypeError.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "korvo_exchange/checked.hpp"
#include "text.hpp"

namespace korvo_python {

// The Python integer `source` as a T, or false when `source` is not an integer. Raises
// OverflowError when it is outside T.
template <class T>
bool load_unsigned(pybind11::handle source, T& value) {
  if (PyIndex_Check(source.ptr()) == 0) {
    return false;
  }
  const pybind11::object number =
      pybind11::reinterpret_steal<pybind11::object>(PyNumber_Index(source.ptr()));
  if (!number) {
    PyErr_Clear();
    return false;
  }
  int overflow = 0;
  const long long small = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  std::optional<T> narrowed;
  if (overflow == 0 && small >= 0) {
    narrowed = korvo_exchange::checked_narrow<T>(small);
  } else if (overflow > 0) {
    const unsigned long long large = PyLong_AsUnsignedLongLong(number.ptr());
    if (PyErr_Occurred() != nullptr) {
      PyErr_Clear();
    } else {
      narrowed = korvo_exchange::checked_narrow<T>(large);
    }
  }
  if (!narrowed) {
    const std::string text = pybind11::str(number);
    throw std::overflow_error(text + " is outside 0.." +
                              std::to_string(std::numeric_limits<T>::max()) + " (unsigned, " +
                              std::to_string(std::numeric_limits<T>::digits) + " bits)");
  }
  value = *narrowed;
  return true;
}

}  // namespace korvo_python

namespace pybind11::detail {

template <class T>
struct korvo_unsigned_caster {
  PYBIND11_TYPE_CASTER(T, const_name("int"));

  bool load(handle source, bool /*convert*/) { return korvo_python::load_unsigned(source, value); }

  static handle cast(T source, return_value_policy /*policy*/, handle /*parent*/) {
    return PyLong_FromUnsignedLongLong(source);
  }
};

template <>
class type_caster<std::uint8_t> : public korvo_unsigned_caster<std::uint8_t> {};
template <>
class type_caster<std::uint16_t> : public korvo_unsigned_caster<std::uint16_t> {};
template <>
class type_caster<std::uint32_t> : public korvo_unsigned_caster<std::uint32_t> {};
template <>
class type_caster<std::uint64_t> : public korvo_unsigned_caster<std::uint64_t> {};

}  // namespace pybind11::detail
