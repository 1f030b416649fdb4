/*
 * Formats the table in two passes: the first finds each column's width over its title and cells,
 * the second appends the header and rows to one string.
 */
#include "table.hpp"

#include <algorithm>

namespace korvo_hostx {

std::string Table::text() const {
  std::vector<std::size_t> widths;
  // Starts at 1 for the newline. Widths 4 and 6 give 1 + 6 + 8 = 15, enough for the longest line
  // of 13.
  std::size_t line_width = 1;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    std::size_t width = columns_[c].title.size();
    for (const auto& row : rows_) {
      width = std::max(width, c < row.size() ? row[c].size() : 0);
    }
    widths.push_back(width);
    line_width += width + 2;
  }
  std::string out;
  out.reserve(line_width * (rows_.size() + 1));
  // Cells are appended in place: a table may have a row per host page.
  const auto add_line = [&](const auto& cell_of) {
    const std::size_t line_start = out.size();
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      const std::string& cell = cell_of(c);
      // Cannot wrap below zero, as widths[c] is the maximum over these same cells.
      const std::size_t fill = widths[c] - cell.size();
      out.append(c == 0 ? 0 : 2, ' ');
      if (columns_[c].align == Align::Right) {
        out.append(fill, ' ').append(cell);
      } else {
        out.append(cell).append(fill, ' ');
      }
    }
    while (out.size() > line_start && out.back() == ' ') {
      out.pop_back();
    }
    out += '\n';
  };
  // Static because the lambda returns a reference, which must outlive its call.
  static const std::string empty;
  add_line([&](std::size_t c) -> const std::string& { return columns_[c].title; });
  for (const auto& row : rows_) {
    add_line([&](std::size_t c) -> const std::string& { return c < row.size() ? row[c] : empty; });
  }
  return out;
}

}  // namespace korvo_hostx
