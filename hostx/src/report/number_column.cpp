#include "number_column.hpp"

#include <algorithm>

namespace korvo_hostx {
namespace {

// The largest integer that a script number holds exactly, with all below it.
constexpr std::uint64_t EXACT_LIMIT = std::uint64_t{1} << 53;
// The periods tried: enough for the records of a program's packets, which repeat in twos and
// threes.
constexpr std::size_t MAX_PERIOD = 4;

void append_difference(std::string& text, std::uint64_t from, std::uint64_t to) {
  if (to >= from) {
    text += std::to_string(to - from);
  } else {
    text += '-';
    text += std::to_string(from - to);
  }
}

}  // namespace

std::string NumberColumn::json() const {
  if (std::ranges::any_of(values_, [](std::uint64_t value) { return value >= EXACT_LIMIT; })) {
    std::string text = "[";
    for (std::size_t i = 0; i < values_.size(); ++i) {
      text += (i == 0 ? "\"" : ",\"") + std::to_string(values_[i]) + "\"";
    }
    return text + "]";
  }
  std::string shortest;
  for (std::size_t period = 1; period <= MAX_PERIOD; ++period) {
    std::string text = "\"" + std::to_string(period) + "|" + differences(period) + "\"";
    if (shortest.empty() || text.size() < shortest.size()) {
      shortest = std::move(text);
    }
  }
  return shortest;
}

std::string NumberColumn::differences(std::size_t period) const {
  // Below 2^53 every difference is exact in both directions.
  const auto before = [&](std::size_t i) { return i >= period ? values_[i - period] : 0; };
  const auto same_step = [&](std::size_t i, std::size_t j) {
    return values_[i] - before(i) == values_[j] - before(j) &&
           (values_[i] >= before(i)) == (values_[j] >= before(j));
  };
  std::string text;
  std::size_t i = 0;
  while (i < values_.size()) {
    std::size_t count = 1;
    while (i + count < values_.size() && same_step(i, i + count)) {
      ++count;
    }
    if (i != 0) {
      text += ',';
    }
    append_difference(text, before(i), values_[i]);
    if (count > 1) {
      text += '*' + std::to_string(count);
    }
    i += count;
  }
  return text;
}

}  // namespace korvo_hostx
