#pragma once

// Records and enumerations as Python classes, each described once by its fields: the
// constructor takes them by position or keyword (defaults as in C++), each is a read-write
// attribute, `repr` shows them all, `==` compares as the record's `operator==`, and `copy`
// works; `__match_args__` names the fields in order. List, optional and variant fields are read
// as copies: assign a whole list to change one.

#include "integers.hpp"

#include <pybind11/stl.h>

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "korvo_exchange/hex_text.hpp"

namespace korvo_python {

namespace py = pybind11;

// How `repr` writes an integer field, or the integers of a list field: tile addresses, words
// and host offsets read best in hexadecimal.
enum class Shown : std::uint8_t { Decimal, Hex };

template <auto Member>
struct Field {
  const char* name;
  Shown shown = Shown::Decimal;
};

template <class M>
struct member_traits;
template <class R, class T>
struct member_traits<T R::*> {
  using record = R;
  using type = T;
};
template <auto Member>
using member_type = typename member_traits<decltype(Member)>::type;

template <class T>
struct is_integer_vector : std::false_type {};
template <std::integral T>
struct is_integer_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
std::string field_repr(const T& value, Shown shown) {
  if constexpr (std::integral<T> && !std::same_as<T, bool>) {
    return shown == Shown::Hex ? korvo_exchange::hex_text(value) : std::to_string(value);
  } else if constexpr (is_optional<T>::value) {
    return value ? field_repr(*value, shown) : std::string("None");
  } else if constexpr (is_integer_vector<T>::value) {
    std::string text = "[";
    for (std::size_t i = 0; i < value.size(); ++i) {
      text += (i == 0 ? "" : ", ") + field_repr(value[i], shown);
    }
    return text + "]";
  } else if constexpr (std::is_enum_v<T>) {
    // By its qualified name, which reads back where the enclosing class is known.
    const py::object member = py::cast(value);
    return std::string(py::str(py::type::of(member).attr("__qualname__"))) + "." +
           std::string(py::str(member.attr("name")));
  } else {
    return py::repr(py::cast(value));
  }
}

template <class T>
struct is_owning_wrapper : std::false_type {};
template <class T>
struct is_owning_wrapper<std::vector<T>> : std::true_type {};
template <class T>
struct is_owning_wrapper<std::optional<T>> : std::true_type {};
template <class... T>
struct is_owning_wrapper<std::variant<T...>> : std::true_type {};
template <class K, class V>
struct is_owning_wrapper<std::map<K, V>> : std::true_type {};

// A field of a vector, optional, variant or map is read as a copy: a reference to an element
// would dangle once the record's field is assigned anew. A record field is read in place (the
// object keeps its record alive), so that `layout.protocol.startup_mark = 0` changes `layout`.
template <class Record, auto Member>
void def_field(py::class_<Record>& cls, const char* name) {
  using T = member_type<Member>;
  if constexpr (is_owning_wrapper<T>::value) {
    cls.def_property(
        name, [](const Record& record) { return record.*Member; },
        [](Record& record, const T& value) { record.*Member = value; });
  } else {
    cls.def_readwrite(name, Member);
  }
}

// `==` as the record's `operator==` where it has one (another type compares unequal), and
// `copy.copy` and `copy.deepcopy`, both deep as the C++ copy is.
template <class Record>
void def_value_methods(py::class_<Record>& cls) {
  if constexpr (std::equality_comparable<Record>) {
    cls.def(
        "__eq__",
        [](const Record& record, const py::object& other) -> py::object {
          if (!py::isinstance<Record>(other)) {
            return py::reinterpret_borrow<py::object>(Py_NotImplemented);
          }
          return py::bool_(record == other.cast<const Record&>());
        },
        py::arg("other"));
  }
  cls.def("__copy__", [](const Record& record) { return record; });
  cls.def(
      "__deepcopy__", [](const Record& record, const py::dict&) { return record; },
      py::arg("memo"));
}

// Gives `cls` its constructor, attributes, repr, `==` and copies from its fields.
template <class Record, auto... Members>
void define_record(py::class_<Record>& cls, Field<Members>... fields) {
  cls.def(py::init([](const member_type<Members>&... values) {
            Record record{};
            ((record.*Members = values), ...);
            return record;
          }),
          py::arg_v(fields.name, Record{}.*Members)...);
  (def_field<Record, Members>(cls, fields.name), ...);
  const std::string name = py::str(cls.attr("__name__"));
  const std::vector<Shown> shown{fields.shown...};
  const std::vector<const char*> names{fields.name...};
  cls.def("__repr__", [name, names, shown](const Record& record) {
    std::string text = name + "(";
    std::size_t i = 0;
    ((text +=
      std::string(i == 0 ? "" : ", ") + names[i] + "=" + field_repr(record.*Members, shown[i]),
      ++i),
     ...);
    return text + ")";
  });
  cls.attr("__match_args__") = py::tuple(py::cast(names));
  def_value_methods(cls);
}

template <class Record, auto... Members>
py::class_<Record> bind_record(py::handle scope, const char* name, const char* doc,
                               Field<Members>... fields) {
  py::class_<Record> cls(scope, name, doc);
  define_record(cls, fields...);
  return cls;
}

template <class Enum>
py::enum_<Enum> bind_enum(py::handle scope, const char* name, const char* doc,
                          std::initializer_list<std::pair<const char*, Enum>> values) {
  py::enum_<Enum> cls(scope, name, doc);
  for (const auto& [text, value] : values) {
    cls.value(text, value);
  }
  return cls;
}

}  // namespace korvo_python
