#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace korvo_fuzz {

// Draws operation choices and operands from the fuzzer's bytes. Operands come mostly from the
// field edges a caller names (the edge itself or a small step to either side of it), so that
// the boundaries of every field are hit often; the rest are plain values. Once the bytes run
// out every draw is 0, which keeps every input meaningful.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  [[nodiscard]] bool exhausted() const { return position_ >= size_; }

  [[nodiscard]] std::uint8_t byte() {
    if (exhausted()) {
      return 0;
    }
    return data_[position_++];
  }

  [[nodiscard]] bool flag() { return (byte() & 1u) != 0; }

  // A value from 0 to count − 1 (count at least 1).
  [[nodiscard]] std::size_t below(std::size_t count) { return byte() % count; }

  // A plain value of T, all of its bits drawn.
  template <std::unsigned_integral T>
  [[nodiscard]] T raw() {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      value = static_cast<T>(static_cast<T>(value << 8) | byte());
    }
    return value;
  }

  // A value near one of `edges`, or (one draw in eight) a plain value; taken modulo `limit`
  // when one is given. The steps are powers of two up to 128, and wrap as unsigned arithmetic
  // does, so that 0 − 4 reaches the top of the range.
  template <std::unsigned_integral T>
  [[nodiscard]] T near(std::initializer_list<T> edges, T limit = 0) {
    const T value = near_unlimited(edges);
    return limit == 0 ? value : static_cast<T>(value % limit);
  }

 private:
  template <std::unsigned_integral T>
  [[nodiscard]] T near_unlimited(std::initializer_list<T> edges) {
    const std::uint8_t mode = byte();
    if (mode % 8 == 7) {
      return raw<T>();
    }
    const T edge = edges.begin()[byte() % edges.size()];
    const T step = static_cast<T>(T{1} << (byte() % 8));
    switch (mode % 8) {
      case 0:
      case 1:
      case 2:
        return edge;
      case 3:
      case 4:
        return static_cast<T>(edge + step);
      default:
        return static_cast<T>(edge - step);
    }
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace korvo_fuzz
