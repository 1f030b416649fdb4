#pragma once

// Records and enumerations as Python classes, each described once by its fields: the
// constructor takes them by position or keyword (defaults as in C++), each is a read-write
// attribute, `repr` shows them all, `==` compares as the record's `operator==`, and `copy`
// works; `__match_args__` names the fields in order.
//
// A record field is read in place: `layout.protocol.startup_mark = 0` changes `layout`. A list,
// optional or variant field is read as a copy that cannot be changed: a list field as a
// `korvo._fields.FieldList` (a tuple whose changing methods raise TypeError and say how to
// change the field), and a record in it, or in an optional or variant field, as a read-only
// copy of the record's class, whose attributes raise AttributeError when set. So no write is
// lost silently: a field is changed by assigning it whole, and `copy.copy` of a read-only
// record gives one that can be changed.
//
// Writes to records take the record lock, which calls that read records without the GIL hold
// shared: a record is never changed while such a call reads it.

#include "integers.hpp"

#include <pybind11/stl.h>

#include <concepts>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "korvo_exchange/decoding/instruction.hpp"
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
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_variant : std::false_type {};
template <class... T>
struct is_variant<std::variant<T...>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V>
struct is_map<std::map<K, V>> : std::true_type {};

// A record of the libraries: a plain aggregate (the containers above and texts are none).
template <class T>
inline constexpr bool is_record_v = std::is_class_v<T> && std::is_aggregate_v<T> &&
                                    !is_vector<T>::value && !is_optional<T>::value &&
                                    !is_variant<T>::value && !is_map<T>::value;
// A record whose class has no attribute that can be set, and so no read-only class.
template <class T>
inline constexpr bool is_read_only_record_v = std::same_as<T, korvo_exchange::DisassembledInstruction>;

// The lock of record writes; see the top of this file.
inline std::shared_mutex& record_lock() {
  static std::shared_mutex lock;
  return lock;
}

// Held by a call that reads records without the GIL. Take it after releasing the GIL and drop
// it before taking the GIL back: a writer waits for it while holding the GIL.
class RecordReads {
 public:
  RecordReads() : lock_(record_lock()) {}

 private:
  std::shared_lock<std::shared_mutex> lock_;
};

// The scope in which the read-only classes live (korvo._readonly), set before any record is
// bound; the module holds it.
inline py::handle& read_only_scope() {
  static py::handle scope;
  return scope;
}

// A read-only copy of a record, from the field `origin` (static text, "HostLayout.inputs"),
// which can be set whole or, for a property of an object that gives only copies, cannot.
template <class Record>
struct ReadOnly : Record {
  const char* origin = "";
  bool settable = true;
};

// The Python class of list fields, from korvo/_fields.py; imported on first use, when the
// package is loaded.
inline py::handle field_list_type() {
  static const py::handle type =
      py::object(py::module_::import("korvo._fields").attr("FieldList")).release();
  return type;
}

// `value` as a read-only Python value that came from `origin`.
template <class T>
py::object read_only(const T& value, const char* origin, bool settable = true) {
  if constexpr (std::same_as<T, std::vector<std::byte>>) {
    return py::cast(value);  // bytes, which cannot be changed
  } else if constexpr (is_vector<T>::value) {
    py::tuple items(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      items[i] = read_only(value[i], origin, settable);
    }
    return field_list_type()(items, origin, settable);
  } else if constexpr (is_optional<T>::value) {
    return value ? read_only(*value, origin, settable) : py::none();
  } else if constexpr (is_variant<T>::value) {
    return std::visit(
        [origin, settable](const auto& alternative) {
          return read_only(alternative, origin, settable);
        },
        value);
  } else if constexpr (is_map<T>::value) {
    return py::module_::import("types").attr("MappingProxyType")(py::cast(value));
  } else if constexpr (is_record_v<T> && !is_read_only_record_v<T>) {
    return py::cast(ReadOnly<T>{{value}, origin, settable});
  } else {
    return py::cast(value);
  }
}

// The name of a field as the messages give it, "HostLayout.inputs", kept for the module's life.
inline const char* origin_text(const py::handle& cls, const char* field) {
  static std::deque<std::string> texts;  // a deque keeps its elements in place as it grows
  texts.push_back(std::string(py::str(cls.attr("__qualname__"))) + "." + field);
  return texts.back().c_str();
}

// A field of a list, optional, variant or map is read as a read-only copy; a record field in
// place (the object keeps its record alive); any other as its value. Every write takes the
// record lock.
template <class Record, auto Member>
void def_field(py::class_<Record>& cls, const char* name) {
  using T = member_type<Member>;
  const auto set = [](Record& record, const T& value) {
    const std::unique_lock lock(record_lock());
    record.*Member = value;
  };
  if constexpr (is_record_v<T>) {
    cls.def_property(
        name, [](const Record& record) -> const T& { return record.*Member; }, set);
  } else if constexpr (is_map<T>::value) {
    // Read as a read-only mapping; set from any mapping, the one read included.
    const char* origin = origin_text(cls, name);
    cls.def_property(
        name, [origin](const Record& record) { return read_only(record.*Member, origin); },
        [set](Record& record, const py::object& value) { set(record, py::dict(value).cast<T>()); });
  } else if constexpr (is_vector<T>::value || is_optional<T>::value || is_variant<T>::value) {
    const char* origin = origin_text(cls, name);
    cls.def_property(
        name, [origin](const Record& record) { return read_only(record.*Member, origin); }, set);
  } else {
    cls.def_property(
        name, [](const Record& record) { return record.*Member; }, set);
  }
}

// The read-only class of a record: the record's class, with each field read as a read-only
// value and refusing to be set.
template <class Record, auto... Members>
void define_read_only(const py::class_<Record>& cls, const char* const* names) {
  const std::string name = py::str(cls.attr("__name__"));
  py::class_<ReadOnly<Record>, Record> read_only_cls(read_only_scope(), name.c_str(),
                                                      "A read-only copy of a record.");
  read_only_cls.attr("__qualname__") = cls.attr("__qualname__");
  std::size_t i = 0;
  (read_only_cls.def_property(
       names[i++],
       [](const ReadOnly<Record>& record) {
         return read_only(record.*Members, record.origin, record.settable);
       },
       [name](const ReadOnly<Record>& record, const py::object&) {
         const std::string copy = "(copy.copy gives a " + name + " that can be changed)";
         throw py::attribute_error(
             name + " from " + record.origin + " is a read-only copy: " +
             (record.settable
                  ? "change " + std::string(record.origin) + " by assigning it whole " + copy
                  : std::string(record.origin) + " cannot be changed " + copy));
       }),
   ...);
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
  define_read_only<Record, Members...>(cls, names.data());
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

// An enumeration whose names the library keeps in a table of its own, named as there.
template <class Enum, std::size_t N>
py::enum_<Enum> bind_enum(py::handle scope, const char* name, const char* doc,
                          const std::pair<Enum, std::string_view> (&names)[N]) {
  py::enum_<Enum> cls(scope, name, doc);
  for (const auto& [value, text] : names) {
    cls.value(std::string(text).c_str(), value);
  }
  return cls;
}

}  // namespace korvo_python
