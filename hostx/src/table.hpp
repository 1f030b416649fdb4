#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace korvo_hostx {

// A text table written row by row as it goes: a header row, then cells that fill columns whose
// widths the caller gives up front (the widest cell each column will hold; a column is never
// narrower than its title). Numbers are right-aligned and text left-aligned, columns two spaces
// apart, and no line ends in a space. Only the line being written is held.
class Table {
 public:
  enum class Align { Left, Right };
  struct Column {
    std::string_view title;
    Align align = Align::Right;
    std::size_t width = 0;  // of the widest cell
  };

  explicit Table(std::vector<Column> columns);

  void write_header(std::ostream& out);
  // One cell per column.
  void write_row(std::ostream& out, std::initializer_list<std::string_view> cells);

 private:
  template <class CellOf>
  void write_line(std::ostream& out, const CellOf& cell_of);

  std::vector<Column> columns_;
  std::string line_;
};

// The width of `value` written in decimal, or in hexadecimal as hex_text writes it.
[[nodiscard]] std::size_t decimal_width(std::uint64_t value);
[[nodiscard]] std::size_t hex_width(std::uint64_t value);

// A number written into a buffer of its own, for a cell.
class NumberText {
 public:
  explicit NumberText(std::uint64_t value, bool hex = false);
  [[nodiscard]] std::string_view view() const { return {digits_, size_}; }

 private:
  char digits_[24];
  std::size_t size_ = 0;
};

}  // namespace korvo_hostx
