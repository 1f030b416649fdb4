/*
 * Runs the scenario table through the runner with `--list` as the only argument, expecting exit
 * code 0 and exactly the two names in order, so a renamed, extra or reordered line in the listing
 * fails the test.
 */
#include "scenario_table.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string_view>

#include "korvo_check/runner.hpp"

namespace korvo_runtime::tests {
namespace {

// The names are what scripts select scenarios by.
TEST(ScenarioTable, ListsBothScenariosSortedByName) {
  std::ostringstream out;
  std::ostringstream err;
  const std::string_view args[] = {"--list"};
  EXPECT_EQ(korvo_check::run_scenarios("korvo-selfcheck", args, SCENARIOS, out, err), 0);
  EXPECT_EQ(out.str(),
            "tests::host_layout_pages_large_bindings_without_crossing_packets\n"
            "tests::host_layout_preserves_remote_endpoint_descriptors\n");
}

}  // namespace
}  // namespace korvo_runtime::tests
