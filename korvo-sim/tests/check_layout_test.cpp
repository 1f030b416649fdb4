/*
 * Tests check_host_layout from both sides: it must accept what build_host_layout makes and refuse
 * altered layouts with an exact message. Accepted layouts come from generated graphs and two fixed
 * scenarios. Refused ones are copies of the paging scenario's layout, each altered by one table
 * entry and compared with that entry's text. The last test covers graphs without host bindings,
 * where only an empty layout fits.
 */
#include "korvo_sim/run/check_layout.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "endpoint_scenario.hpp"
#include "korvo_runtime/layout/build_host_layout.hpp"
#include "layout_graph_source.hpp"
#include "layout_graphs.hpp"
#include "paging_scenario.hpp"

namespace korvo_sim {
namespace {

using korvo_runtime::ExecutableGraph;
using korvo_runtime::HostDirection;
using korvo_runtime::HostLayout;
using korvo_runtime::layout_test::binding;
using korvo_runtime::layout_test::graph;
using korvo_runtime::layout_test::region;

TEST(CheckHostLayout, EveryLayoutTheBuilderMakesKeepsTheRules) {
  // Counts the graphs that were really checked, as those the builder refuses are skipped.
  std::size_t checked = 0;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    korvo_runtime::layout_test::SmallHostileGraphs source(seed);
    for (int n = 0; n < 50; ++n) {
      const ExecutableGraph g = source.next();
      const auto layout = korvo_runtime::build_host_layout(g);
      if (!layout) {
        continue;
      }
      ++checked;
      const auto kept = check_host_layout(g, *layout);
      // The seed and the graph's place in its sequence are printed so that the failing graph can
      // be found again.
      ASSERT_TRUE(kept) << "seed " << seed << ", graph " << n << ": " << kept.error().text();
    }
  }
  // Of 40 * 50 = 2000 graphs more than 500 must have been built; otherwise a builder that refused
  // nearly everything would let this test pass with little checked.
  EXPECT_GT(checked, 500u);
  for (const ExecutableGraph& g :
       {*korvo_runtime::tests::endpoint_graph(), korvo_runtime::tests::paging_graph()}) {
    EXPECT_TRUE(check_host_layout(g, *korvo_runtime::build_host_layout(g)));
  }
}

// The paging scenario's layout: a command read and five to-tile chunks of the one slice cut at
// the page, a command read and one to-host transfer; pages 0 to 2, attach order 2, 0, 1.
struct Broken {
  const char* name;
  // Edits a copy of the built layout in place.
  std::function<void(HostLayout&)> alter;
  // The whole expected text: the field's path, then the value found there.
  const char* text;
};

TEST(CheckHostLayout, NamesTheFieldTheValueFoundAndTheRule) {
  const ExecutableGraph g = korvo_runtime::tests::paging_graph();
  const HostLayout built = *korvo_runtime::build_host_layout(g);
  // The texts hold the paging layout's own numbers, so a change to that scenario changes them: 1 +
  // 6 + 2 = 9 phases, and one fewer reports 8. Some entries break more than one rule, and the text
  // is that of the first one reported. Writing 9 over the last entry of attach order 2, 0, 1 also
  // leaves page 1 unattached, yet only the missing page 9 is named.
  const Broken cases[] = {
      {"a page that does not exist",
       [](HostLayout& l) { l.protocol.attach_order[2] = 9; },
       "protocol.attach_order[2]: page 9 does not exist (3 pages)"},
      {"a page attached twice", [](HostLayout& l) { l.protocol.attach_order[2] = 0; },
       "protocol.attach_order[2]: page 0 is attached a second time"},
      {"a page left out", [](HostLayout& l) { l.protocol.attach_order.pop_back(); },
       "protocol.attach_order: page 1 is never attached"},
      {"no data page",
       [](HostLayout& l) {
         l.protocol.pages.resize(1);
         // Moved along to the one page left, so that the command page is still the last and only
         // the page count is wrong among the page rules.
         l.protocol.command_page = 0;
       },
       "protocol.pages: 1 page, where a data page and the command page are needed"},
      {"pages out of order", [](HostLayout& l) { std::swap(l.protocol.pages[0], l.protocol.pages[1]); },
       "protocol.pages[0].index: page 1 where page 0 belongs"},
      {"a command page before the last", [](HostLayout& l) { l.protocol.command_page = 1; },
       "protocol.command_page: page 1, not the last page 2"},
      {"no call", [](HostLayout& l) { l.protocol.calls.clear(); }, "protocol.calls: 0 calls"},
      {"a phase too few", [](HostLayout& l) { --l.protocol.calls[0].phases; },
       "protocol.calls[0].phases: 8 phases, where 1 + 6 input and 2 output transfers make 9"},
      {"a command read of the wrong size", [](HostLayout& l) { l.outputs[0].bytes = 8; },
       "outputs[0].bytes: 8 bytes"},
      {"a to-tile transfer in the output stage",
       [](HostLayout& l) { l.outputs[1].direction = HostDirection::ToTile; },
       "outputs[1].direction: to-tile in the output stage"},
      {"a slice in a page that does not exist",
       [](HostLayout& l) { l.protocol.calls[0].outputs[1].page = 3; },
       "protocol.calls[0].outputs[1].page: page 3 does not exist (3 pages)"},
      // The input slice on page 1 moved to page 0's start, which no transfer of the stage moves.
      {"a slice of bytes no transfer moves",
       [](HostLayout& l) {
         // Page and page offset together give the host offset, so both are set to reach offset 0.
         // The slice keeps its 64 bytes, hence 0 to 63 in the text.
         l.protocol.calls[0].inputs[1].page = 0;
         l.protocol.calls[0].inputs[1].page_offset = 0;
       },
       "protocol.calls[0].inputs[1]: host offsets 0 to 63 of the slice are moved by no to-tile "
       "transfer"},
      {"a transfer of bytes no slice holds",
       [](HostLayout& l) { l.protocol.calls[0].inputs[1].size = 32; },
       "inputs[5]: host offsets 4128 to 4159 that it moves lie in no host input slice of the call"},
      // Pages come before the attach order.
      {"the first rule broken is named",
       [](HostLayout& l) {
         // Two rules are broken at once, the later one first, so the text matches only if checking
         // stops at the page size.
         l.protocol.attach_order.clear();
         l.protocol.pages[2].size = 1;
       },
       "protocol.pages[2].size: 1 byte"},
  };
  // The unaltered layout has to pass, or a refusal below could not be put down to the alteration.
  ASSERT_TRUE(check_host_layout(g, built));
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case keeps alterations from adding up.
    HostLayout layout = built;
    c.alter(layout);
    const auto found = check_host_layout(g, layout);
    // Has to be an ASSERT, because the lines after it read the error, which exists only on
    // refusal.
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().text(), c.text);
    // The rule's wording is left open here; it just has to be present.
    EXPECT_FALSE(found.error().rule.empty());
  }
}

TEST(CheckHostLayout, AGraphWithoutHostBindingsHasTheEmptyLayout) {
  const ExecutableGraph none = graph({}, {}, true);
  EXPECT_TRUE(check_host_layout(none, HostLayout{}));
  const ExecutableGraph some = graph({binding({region(3, 0x50000, 0, 64)})}, {});
  // The layout is sound for `some` but is checked against `none`, so the refusal comes from the
  // mismatch between graph and layout.
  const auto found = check_host_layout(none, *korvo_runtime::build_host_layout(some));
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().text(), "inputs: 2 transfers");
  EXPECT_EQ(found.error().rule, "a graph without host bindings exchanges nothing");
  // And a graph with bindings has pages.
  EXPECT_EQ(check_host_layout(some, HostLayout{}).error().field, "protocol.pages");
}

}  // namespace
}  // namespace korvo_sim
