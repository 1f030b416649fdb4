#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvo_hostx {

// A column of unsigned numbers written compactly for the report's script: as a JSON string of
// a period p and the difference of each number from the one p places before (from 0 for the
// first p), each run of equal differences once with its count ("1|64,32*999,-4"). The period,
// 1 to 4, is the one that writes the column shortest, so that columns whose records alternate
// (a control pair, then a packet) stay as small as those that step evenly: a regular layout of
// a million slices takes a few bytes a slice. A column that holds a number past 2^53, which a
// script number cannot hold exactly, is written as an array of decimal strings instead.
class NumberColumn {
 public:
  void push(std::uint64_t value) { values_.push_back(value); }
  void reserve(std::size_t count) { values_.reserve(count); }
  [[nodiscard]] std::size_t size() const { return values_.size(); }

  // The column as a JSON value.
  [[nodiscard]] std::string json() const;

 private:
  [[nodiscard]] std::string differences(std::size_t period) const;

  std::vector<std::uint64_t> values_{};
};

}  // namespace korvo_hostx
