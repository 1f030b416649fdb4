// Layouts of small graphs at the edges of the builder: missing directions, page counts, binding
// placement, empty and unsorted bindings, and the last page a command word can sit on.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "layout_graphs.hpp"

namespace korvo_runtime {
namespace {

using namespace layout_test;
using korvo_package::HostSlice;

// The host exchange of a graph whose data fits one page.
korvo_package::HostExchange one_data_page(std::uint32_t phases, std::vector<HostSlice> inputs,
                                          std::vector<HostSlice> outputs) {
  // Data starts at host offset 64 of page 0, so up to 4032 bytes of it end by 4096 and the command
  // word takes the start of page 1. The command page comes last in `pages` but first in
  // `attach_order`.
  return {.startup_mark = 23,
          .command_page = 1,
          .command_offset = 0,
          .pages = {{.index = 0, .size = 4096}, {.index = 1, .size = 4096}},
          .attach_order = {1, 0},
          .calls = {{.name = "graph",
                     .command = 0,
                     .phases = phases,
                     .inputs = std::move(inputs),
                     .outputs = std::move(outputs)}}};
}

// A graph with no bindings gets no command page and no command read, even when its schedule has
// phases. One binding without slices is enough to get both, as the last row of the next test
// shows.
TEST(HostLayoutEdges, NoHostBindingsGiveTheDefaultExchangeWhateverTheSchedule) {
  for (const bool with_phases : {false, true}) {
    const auto layout = build_host_layout(graph({}, {}, with_phases));
    ASSERT_TRUE(layout) << layout.error();
    EXPECT_EQ(*layout, HostLayout{}) << "with_phases " << with_phases;
  }
}

// In these rows `phases` is one more than the number of transfers in both lists: inputs only has a
// command read and a data transfer, so 3; both directions with phases have 3 + 2 transfers, so 6.
// With phases but no host inputs, `inputs` holds a single command read, not one before and one
// after.
TEST(HostLayoutEdges, EachDirectionStartsWithACommandReadAndPhasesAddOneAfterTheInputs) {
  const korvo_package::Binding data = binding({region(1, 0x50000, 0, 64)});
  // Page 0, offset 64, image offset 0, 64 bytes. The same value serves inputs and outputs because
  // each direction places its bindings from host offset 64 on its own.
  const std::vector<HostSlice> slice = {host_slice(0, 64, 0, 64)};
  const struct {
    std::string name;
    ExecutableGraph graph;
    HostLayout expected;
  } cases[] = {
      {"outputs only",
       graph({}, {data}),
       {.outputs = {command_read(4096), to_host(1, 0x50000, 64, 64)},
        .protocol = one_data_page(3, {}, slice)}},
      {"outputs only, schedule with phases",
       graph({}, {data}, true),
       {.inputs = {command_read(4096)},
        .outputs = {command_read(4096), to_host(1, 0x50000, 64, 64)},
        .protocol = one_data_page(4, {}, slice)}},
      {"inputs only",
       graph({data}, {}),
       {.inputs = {command_read(4096), to_tile(1, 0x50000, 64, 64)},
        .protocol = one_data_page(3, slice, {})}},
      {"inputs, schedule with phases",
       graph({data}, {}, true),
       {.inputs = {command_read(4096), to_tile(1, 0x50000, 64, 64), command_read(4096)},
        .protocol = one_data_page(4, slice, {})}},
      {"both, schedule with phases",
       graph({data}, {data}, true),
       {.inputs = {command_read(4096), to_tile(1, 0x50000, 64, 64), command_read(4096)},
        .outputs = {command_read(4096), to_host(1, 0x50000, 64, 64)},
        .protocol = one_data_page(6, slice, slice)}},
      {"one binding without slices",
       graph({binding({})}, {}),
       {.inputs = {command_read(4096)}, .protocol = one_data_page(2, {}, {})}},
  };
  for (const auto& c : cases) {
    const auto layout = build_host_layout(c.graph);
    ASSERT_TRUE(layout) << c.name << ": " << layout.error();
    EXPECT_EQ(*layout, c.expected) << c.name;
  }
}

// The two areas overlap from offset 64 instead of following each other, so the command page is the
// larger end rounded up to 4096. 64 + 4936 = 5000 rounds up to 8192, page 2; 64 + 4032 = 4096 is
// already a boundary and gives page 1; 64 + 8132 = 8196 gives page 3.
TEST(HostLayoutEdges, TheLargerAreaDecidesThePageCount) {
  // Each area ends at host offset 64 + its binding's size.
  const struct {
    std::uint64_t input_size;
    std::uint64_t output_size;
    // Command page first, then the data pages in rising order. The loop takes the expected command
    // page from the front and the expected page count from the length.
    std::vector<std::uint32_t> attach_order;
  } cases[] = {
      {4936, 136, {2, 0, 1}},   // inputs end at 5000, outputs at 200
      {136, 4936, {2, 0, 1}},   // and the other way round
      {4032, 4032, {1, 0}},     // both end exactly on the first page boundary
      {4036, 4, {2, 0, 1}},     // one word past it
      {8128, 4, {2, 0, 1}},     // exactly two pages
      {8132, 4, {3, 0, 1, 2}},  // one word past them
  };
  for (const auto& c : cases) {
    const ExecutableGraph two_areas = graph({binding({region(1, 0x50000, 0, c.input_size)})},
                                            {binding({region(1, 0x50000, 0, c.output_size)})});
    const auto layout = build_host_layout(two_areas);
    ASSERT_TRUE(layout) << c.input_size << "/" << c.output_size << ": " << layout.error();
    const std::uint32_t command_page = c.attach_order.front();
    EXPECT_EQ(layout->protocol.command_page, command_page);
    EXPECT_EQ(layout->protocol.attach_order, c.attach_order);
    ASSERT_EQ(layout->protocol.pages.size(), c.attach_order.size());
    EXPECT_EQ(layout->protocol.pages.back(),
              (korvo_package::HostPage{.index = command_page, .size = 4096}));
    EXPECT_EQ(layout->inputs.front(), command_read(command_page * 4096));
    EXPECT_EQ(layout->outputs.front(), command_read(command_page * 4096));
  }
}

TEST(HostLayoutEdges, NextBindingStartsAtTheNextMultipleOf64AndAtTheImageEnd) {
  const std::vector<korvo_package::Binding> bindings = {binding({region(1, 0x50000, 0, 36)}),
                                                        binding({region(2, 0x50000, 0, 64)})};
  const auto layout = build_host_layout(graph(bindings, bindings));
  ASSERT_TRUE(layout) << layout.error();

  // The two offsets of a slice advance differently. On the host the first binding ends at 64 + 36
  // = 100 and the second starts at the next multiple of 64, 128. In the call's image the second
  // follows at 36 with no padding.
  const std::vector<HostSlice> slices = {host_slice(0, 64, 0, 36), host_slice(0, 128, 36, 64)};
  EXPECT_EQ(layout->inputs,
            (std::vector<HostTransfer>{command_read(4096), to_tile(1, 0x50000, 64, 36),
                                       to_tile(2, 0x50000, 128, 64)}));
  EXPECT_EQ(layout->outputs,
            (std::vector<HostTransfer>{command_read(4096), to_host(1, 0x50000, 64, 36),
                                       to_host(2, 0x50000, 128, 64)}));
  EXPECT_EQ(layout->protocol.calls.at(0).inputs, slices);
  EXPECT_EQ(layout->protocol.calls.at(0).outputs, slices);
}

// An empty binding has size 0 at an already rounded start, so the next start does not move: after
// `first` ends at 100, an empty one sits at 128 and `second` still starts at 128. Comparing whole
// layouts also shows that it adds no transfer, slice or page.
TEST(HostLayoutEdges, BindingWithoutSlicesTakesNoRoom) {
  const korvo_package::Binding first = binding({region(1, 0x50000, 0, 36)});
  const korvo_package::Binding second = binding({region(2, 0x50000, 0, 64)});
  const korvo_package::Binding empty = binding({});

  const auto without = build_host_layout(graph({first, second}, {first, second}));
  ASSERT_TRUE(without) << without.error();
  for (const auto& with_empty : {graph({empty, first, second}, {first, empty, second}),
                                 graph({first, empty, empty, second}, {first, second, empty})}) {
    const auto layout = build_host_layout(with_empty);
    ASSERT_TRUE(layout) << layout.error();
    EXPECT_EQ(*layout, *without);
  }
}

// A slice's host offset is its binding's start plus its own file offset, 64 + 128 = 192 for the
// first one, whatever its position in the list. The image size is the largest slice end, 192, not
// the 96 bytes the slices cover, so the third slice has image offset 192.
TEST(HostLayoutEdges, UnsortedAndGappedSlicesKeepTheirOrderAndOffsets) {
  // The first binding's image is 192 bytes with a gap at 32..127; the second starts at 64 + 192.
  const ExecutableGraph gapped =
      graph({binding({region(1, 0x50000, 128, 64), region(2, 0x50020, 0, 32)}),
             binding({region(3, 0x50040, 0, 4)})},
            {});
  const auto layout = build_host_layout(gapped);
  ASSERT_TRUE(layout) << layout.error();
  EXPECT_EQ(layout->inputs,
            (std::vector<HostTransfer>{command_read(4096), to_tile(1, 0x50000, 192, 64),
                                       to_tile(2, 0x50020, 64, 32), to_tile(3, 0x50040, 256, 4)}));
  EXPECT_EQ(layout->protocol.calls.at(0).inputs,
            (std::vector<HostSlice>{host_slice(0, 192, 128, 64), host_slice(0, 64, 0, 32),
                                    host_slice(0, 256, 192, 4)}));
}

// With the start at 64, 4032 bytes end exactly on a page boundary, 4036 go one word over it, and
// 12352 end at 12416, in the fourth page. The transfer stays whole, while the protocol names the
// same bytes by page and may need several slices for them.
TEST(HostLayoutEdges, OutputSliceOfAnyLengthIsOneTransferAndMayLieOutsideTheWindow) {
  for (const std::uint32_t size : {4u, 60u, 64u, 4032u, 4036u, 12352u}) {
    const auto layout = build_host_layout(graph({}, {binding({region(5, 0x54000, 0, size)})}));
    ASSERT_TRUE(layout) << size << ": " << layout.error();
    EXPECT_EQ(layout->outputs.size(), 2u) << size;
    EXPECT_EQ(layout->outputs.back(), to_host(5, 0x54000, 64, size));
    // The sum holds however the bytes are divided among pages; a piece lost or doubled at a
    // boundary would change it.
    std::uint64_t sliced = 0;
    for (const HostSlice& slice : layout->protocol.calls.at(0).outputs) {
      sliced += slice.size;
    }
    EXPECT_EQ(sliced, size);
  }
}

TEST(HostLayoutEdges, DataEndingOnTheLastReadablePageStillGetsACommandPage) {
  // The binding ends at 0x1FFFF000, so the command word lies at the highest page start that a
  // command read's Short request header can name.
  const korvo_package::Binding last = binding({region(1, 0x50000, 0x1FFFEF80, 64)});
  const auto layout = build_host_layout(graph({last}, {last}));
  ASSERT_TRUE(layout) << layout.error();
  EXPECT_EQ(layout->inputs, (std::vector<HostTransfer>{command_read(0x1FFFF000),
                                                       to_tile(1, 0x50000, 0x1FFFEFC0, 64)}));
  EXPECT_EQ(layout->outputs, (std::vector<HostTransfer>{command_read(0x1FFFF000),
                                                        to_host(1, 0x50000, 0x1FFFEFC0, 64)}));
  const korvo_package::HostExchange& protocol = layout->protocol;
  EXPECT_EQ(protocol.command_page, 0x1FFFFu);
  // Pages are listed from 0 up to the command page, also those that no slice touches, so 64 bytes
  // at a high file offset give 0x20000 = 131072 entries. The size is asserted before entries are
  // read by index.
  ASSERT_EQ(protocol.pages.size(), 0x20000u);
  EXPECT_EQ(protocol.pages.back(), (korvo_package::HostPage{.index = 0x1FFFF, .size = 4096}));
  ASSERT_EQ(protocol.attach_order.size(), 0x20000u);
  EXPECT_EQ(protocol.attach_order[0], 0x1FFFFu);
  EXPECT_EQ(protocol.attach_order[1], 0u);
  EXPECT_EQ(protocol.attach_order.back(), 0x1FFFEu);
  // 64 + 0x1FFFEF80 = 0x1FFFEFC0 is offset 0xFC0 of page 0x1FFFE, and the 64 bytes fill that page
  // to its end.
  const std::vector<HostSlice> slices = {host_slice(0x1FFFE, 0xFC0, 0x1FFFEF80, 64)};
  EXPECT_EQ(protocol.calls.at(0).inputs, slices);
  EXPECT_EQ(protocol.calls.at(0).outputs, slices);
}

}  // namespace
}  // namespace korvo_runtime
