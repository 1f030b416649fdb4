/*
 * Builds text tables line by line and turns numbers into cell text. Header and rows share
 * write_line and differ only in the function that supplies each cell. Widths are settled at
 * construction, so callers measure their widest values beforehand, for example with decimal_width.
 */
#include "table.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>

namespace korvo_hostx {

Table::Table(std::vector<Column> columns) : columns_(std::move(columns)) {
  for (Column& column : columns_) {
    column.width = std::max(column.width, column.title.size());
  }
}

template <class CellOf>
void Table::write_line(std::ostream& out, const CellOf& cell_of) {
  line_.clear();
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    const Column& column = columns_[c];
    const std::string_view cell = cell_of(c);
    // A cell wider than its column pushes the rest of the line out.
    const std::size_t fill = column.width - std::min(column.width, cell.size());
    line_.append(c == 0 ? 0 : 2, ' ');
    if (column.align == Align::Right) {
      line_.append(fill, ' ').append(cell);
    } else {
      line_.append(cell).append(fill, ' ');
    }
  }
  // Left-aligned or empty last cells leave padding.
  while (!line_.empty() && line_.back() == ' ') {
    line_.pop_back();
  }
  line_ += '\n';
  out << line_;
}

void Table::write_header(std::ostream& out) {
  write_line(out, [this](std::size_t c) { return columns_[c].title; });
}

void Table::write_row(std::ostream& out, std::initializer_list<std::string_view> cells) {
  write_line(out, [&cells](std::size_t c) {
    // Missing cells stay blank; extra ones are ignored.
    return c < cells.size() ? *(cells.begin() + c) : std::string_view();
  });
}

std::size_t decimal_width(std::uint64_t value) {
  return NumberText(value).view().size();
}

std::size_t hex_width(std::uint64_t value) {
  // The 0x counts too: 255 gives 4.
  return NumberText(value, true).view().size();
}

NumberText::NumberText(std::uint64_t value, bool hex) {
  char* start = digits_;
  if (hex) {
    digits_[0] = '0';
    digits_[1] = 'x';
    start += 2;
  }
  // Twenty decimal or sixteen hexadecimal digits always hold a 64-bit value.
  const auto [end, ec] = std::to_chars(start, std::end(digits_), value, hex ? 16 : 10);
  static_cast<void>(ec);
  // Measured from digits_, not start, to include the prefix.
  size_ = static_cast<std::size_t>(end - digits_);
}

}  // namespace korvo_hostx
