#pragma once

// The bytes of a Python object with the buffer protocol (bytes, bytearray, memoryview, numpy
// arrays), used in place: nothing is copied. The view is held as long as this object lives, so
// the owner cannot resize or free the memory meanwhile; it must be released with the GIL held.

#include "integers.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace korvo_python {

class BufferBytes {
 public:
  // Raises BufferError (or the owner's own error) when `owner` has no C-contiguous buffer, or
  // `writable` is asked of a read-only one; TypeError when it has no buffer at all.
  BufferBytes(const pybind11::handle& owner, bool writable) {
    const int flags = PyBUF_C_CONTIGUOUS | (writable ? PyBUF_WRITABLE : 0);
    if (PyObject_GetBuffer(owner.ptr(), &view_, flags) != 0) {
      throw pybind11::error_already_set();
    }
  }
  BufferBytes(const BufferBytes&) = delete;
  BufferBytes& operator=(const BufferBytes&) = delete;
  ~BufferBytes() { PyBuffer_Release(&view_); }

  [[nodiscard]] std::span<std::byte> bytes() const {
    // The protocol gives a length of 0 or more.
    return {static_cast<std::byte*>(view_.buf),
            korvo_exchange::checked_narrow<std::size_t>(view_.len).value_or(0)};
  }

 private:
  Py_buffer view_{};
};

}  // namespace korvo_python

namespace pybind11::detail {

// A byte vector of the libraries (a host tensor, expected and found bytes) is `bytes` in
// Python; any object with a C-contiguous buffer converts to one, by copy.
template <>
struct type_caster<std::vector<std::byte>> {
  PYBIND11_TYPE_CASTER(std::vector<std::byte>, const_name("bytes"));

  bool load(handle source, bool /*convert*/) {
    if (PyObject_CheckBuffer(source.ptr()) == 0) {
      return false;
    }
    const korvo_python::BufferBytes view(source, false);
    value.assign(view.bytes().begin(), view.bytes().end());
    return true;
  }

  static handle cast(const std::vector<std::byte>& source, return_value_policy /*policy*/,
                     handle /*parent*/) {
    return bytes(reinterpret_cast<const char*>(source.data()), source.size()).release();
  }
};

}  // namespace pybind11::detail
