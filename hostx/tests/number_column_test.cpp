#include "report/number_column.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korvo_hostx {
namespace {

struct ColumnCase {
  const char* what;
  std::vector<std::uint64_t> values;
  std::string json;
};

// The script reads value i as the value `period` places before (0 for the first ones) plus the
// i-th difference; these texts are what it reads.
const ColumnCase COLUMN_CASES[] = {
    {"no numbers", {}, "\"1|\""},
    {"one number", {4096}, "\"1|4096\""},
    {"an even step", {64, 96, 128, 160}, "\"1|64,32*3\""},
    {"a step down", {8192, 64, 128, 192, 256}, "\"1|8192,-8128,64*3\""},
    {"equal numbers", {7, 7, 7, 7, 7, 7}, "\"1|7,0*5\""},
    {"few numbers, each from 0", {8192, 64, 128}, "\"3|8192,64,128\""},
    {"records that alternate", {3, 0, 3, 0, 3, 0}, "\"2|3,0*5\""},
    {"a step in threes", {5, 6, 12, 5, 6, 12, 5, 6, 12}, "\"3|5,6,12,0*6\""},
    {"the largest exact number", {(std::uint64_t{1} << 53) - 1}, "\"1|9007199254740991\""},
    {"a number past 2^53", {1, std::uint64_t{1} << 53}, "[\"1\",\"9007199254740992\"]"},
    {"the largest number", {UINT64_MAX}, "[\"18446744073709551615\"]"},
};

TEST(NumberColumn, WritesEachColumnInItsShortestForm) {
  for (const ColumnCase& test : COLUMN_CASES) {
    NumberColumn column;
    for (const std::uint64_t value : test.values) {
      column.push(value);
    }
    EXPECT_EQ(column.json(), test.json) << test.what;
  }
}

}  // namespace
}  // namespace korvo_hostx
