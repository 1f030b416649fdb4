// The two graphs of the self-check scenarios, each compared whole against its written-out layout.

#include <gtest/gtest.h>

#include "layout_graphs.hpp"

namespace korvo_runtime {
namespace {

using namespace layout_test;

// Inputs and outputs are both placed from host offset 64, so they share data page 0: the input
// takes bytes 64 to 128, the outputs 64 to 192. That end rounds up to 4096, where the command page
// starts.
TEST(HostLayoutFixture, RemoteEndpointsKeepTheirTilesOnOneDataPage) {
  const ExecutableGraph endpoints =
      graph({binding({region(63, 0x53000, 0, 64)})},
            {binding({region(2, 0x54000, 0, 64), region(63, 0x54000, 64, 64)})});

  // Each direction opens with its own command read, and the phase count is one plus all transfers:
  // 1 + 2 + 3 = 6. The schedule has no phase, so no second read closes the inputs.
  const HostLayout expected{
      .inputs = {command_read(4096), to_tile(63, 0x53000, 64, 64)},
      .outputs = {command_read(4096), to_host(2, 0x54000, 64, 64), to_host(63, 0x54000, 128, 64)},
      .protocol = {.startup_mark = 23,
                   .command_page = 1,
                   .command_offset = 0,
                   .pages = {{.index = 0, .size = 4096}, {.index = 1, .size = 4096}},
                   .attach_order = {1, 0},
                   .calls = {{.name = "graph",
                              .command = 0,
                              .phases = 6,
                              .inputs = {host_slice(0, 64, 0, 64)},
                              .outputs = {host_slice(0, 64, 0, 64), host_slice(0, 128, 64, 64)}}}}};

  const auto layout = build_host_layout(endpoints);
  ASSERT_TRUE(layout) << layout.error();
  EXPECT_EQ(*layout, expected);
}

// The same 4096 bytes go both ways, from host offset 64 to 4160, so two data pages are needed and
// the command page moves to 8192.
TEST(HostLayoutFixture, PageSpanningBindingIsCutAtThePageBoundary) {
  const korvo_package::Binding payload = binding({region(0, 0x53000, 0, 4096)});
  const ExecutableGraph paging = graph({payload}, {payload});

  const std::vector<korvo_package::HostSlice> slices = {host_slice(0, 64, 0, 4032),
                                                        host_slice(1, 0, 4032, 64)};
  // Input chunks stop at the page end: three of 1024 and one of 960 reach 4096, and the last 64
  // bytes follow on page 1. The output crosses the page in one transfer; only its host slices are
  // cut.
  const HostLayout expected{
      .inputs = {command_read(8192), to_tile(0, 0x53000, 64, 1024), to_tile(0, 0x53400, 1088, 1024),
                 to_tile(0, 0x53800, 2112, 1024), to_tile(0, 0x53C00, 3136, 960),
                 to_tile(0, 0x53FC0, 4096, 64)},
      .outputs = {command_read(8192), to_host(0, 0x53000, 64, 4096)},
      .protocol = {
          .startup_mark = 23,
          .command_page = 2,
          .command_offset = 0,
          .pages = {{.index = 0, .size = 4096},
                    {.index = 1, .size = 4096},
                    {.index = 2, .size = 4096}},
          .attach_order = {2, 0, 1},
          .calls = {
              {.name = "graph", .command = 0, .phases = 9, .inputs = slices, .outputs = slices}}}};

  const auto layout = build_host_layout(paging);
  ASSERT_TRUE(layout) << layout.error();
  EXPECT_EQ(*layout, expected);
}

}  // namespace
}  // namespace korvo_runtime
