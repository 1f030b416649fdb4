#include "table.hpp"

#include <algorithm>

namespace korvo_hostx {

std::string Table::text() const {
  std::vector<std::size_t> widths;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    std::size_t width = columns_[c].title.size();
    for (const auto& row : rows_) {
      width = std::max(width, c < row.size() ? row[c].size() : 0);
    }
    widths.push_back(width);
  }
  const auto line = [&](const std::vector<std::string>& cells) {
    std::string out;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      const std::string cell = c < cells.size() ? cells[c] : std::string();
      const std::string fill(widths[c] - cell.size(), ' ');
      out += c == 0 ? "" : "  ";
      out += columns_[c].align == Align::Right ? fill + cell : cell + fill;
    }
    while (!out.empty() && out.back() == ' ') {
      out.pop_back();
    }
    return out + "\n";
  };
  std::vector<std::string> titles;
  for (const Column& column : columns_) {
    titles.push_back(column.title);
  }
  std::string out = line(titles);
  for (const auto& row : rows_) {
    out += line(row);
  }
  return out;
}

}  // namespace korvo_hostx
