// The layout builder against its checked reference, which checks every value of every slice one
// slice after the other: the value form, the form that fills a reused layout and the layout on
// several threads all give its layout or its error, on seeded graphs about half of which are
// refused, often more than once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "layout/checked_host_layout.hpp"
#include "layout/streamed_records.hpp"
#include "layout_graphs.hpp"

namespace korvo_runtime {
namespace {

using namespace layout_test;
using korvo_package::Binding;
using korvo_package::RegionSlice;

// Graphs of up to 40 bindings a direction, so that several threads get parts of their own.
// Most slices are plain; some sit off the 32-byte grid, cross pages or lie high in the Short
// range, where the checked step decides; a graph is spoiled at a few random slices.
class WideSpoiledGraphs {
 public:
  explicit WideSpoiledGraphs(std::uint64_t seed) : engine_(seed) {}

  ExecutableGraph next() {
    spoils_ = below(2) == 0 ? 1 + below(3) : 0;
    odd_ = below(4) == 0;
    std::vector<Binding> inputs = bindings(false);
    std::vector<Binding> outputs = bindings(true);
    return graph(std::move(inputs), std::move(outputs), below(2) == 0);
  }

 private:
  std::uint64_t below(std::uint64_t bound) { return engine_() % bound; }

  std::vector<Binding> bindings(bool outputs) {
    std::vector<Binding> result(below(41));
    for (Binding& b : result) {
      b = binding(slices(outputs, result.size()));
    }
    return result;
  }

  // One spoiled field: a tile, an address, a size or an offset that some check refuses.
  void spoil(RegionSlice& slice) {
    switch (below(7)) {
      case 0: slice.tile = below(3) == 0 ? 2048 : below(2) == 0 ? 4095 : 65536; break;
      case 1: slice.tile = 4096; break;
      case 2: slice.tile_address = below(2) == 0 ? 0x54000 : 0x50010; break;
      case 3: slice.size = below(2) == 0 ? 0 : 6; break;
      case 4: slice.file_offset = 0xFFFFFFFF; break;
      case 5: slice.file_offset = ~std::uint64_t{0} - 2; break;  // the binding's size overflows
      default: slice.size = 0x100000000; break;
    }
  }

  std::vector<RegionSlice> slices(bool outputs, std::size_t bindings) {
    std::vector<RegionSlice> result(below(7));
    std::uint64_t image_end = 0;
    for (RegionSlice& slice : result) {
      slice.tile = static_cast<std::uint32_t>(below(8) == 0 ? 2047 : below(1472));
      // In an odd graph, gaps off the 32-byte grid now and then, which input planning mostly
      // refuses.
      slice.file_offset = image_end + (odd_ && below(8) == 0 ? 4 * below(20) : 32 * below(3));
      // Sizes off the 32-byte grid leave the next input slice off it too: rare for inputs.
      const bool any_size = (outputs || odd_) && below(3) == 0;
      slice.size = any_size ? 4 * (1 + below(1100)) : 32 * (1 + below(32));
      const auto window_room = static_cast<std::uint32_t>(0x4000 - slice.size);
      slice.tile_address = outputs ? static_cast<std::uint32_t>(4 * below(0x40000))
                                   : 0x50000 + 32 * static_cast<std::uint32_t>(
                                                        below(window_room / 32 + 1));
      // Now and then a large output slice, so that a graph reaches further into host memory.
      if (outputs && below(64) == 0) {
        slice.size = 0x100000;
      }
      image_end = slice.file_offset + slice.size;
      if (spoils_ != 0 && below(2 * bindings + 1) == 0) {
        --spoils_;
        spoil(slice);
      }
    }
    return result;
  }

  std::mt19937_64 engine_;
  std::uint64_t spoils_ = 0;
  bool odd_ = false;  // values off the 32-byte grid, which the checked step decides on
};

TEST(LayoutFastPath, EveryFormGivesTheCheckedLayoutOrItsError) {
  constexpr int GRAPHS = 1500;
  WideSpoiledGraphs source(0x6C61796F'75742D66);
  HostLayout reused;  // filled by graph after graph, successes and failures alike
  int built = 0;
  std::map<std::string, int> refusals;
  for (int n = 0; n < GRAPHS; ++n) {
    const ExecutableGraph g = source.next();
    SCOPED_TRACE("graph " + std::to_string(n));
    const auto reference = detail::without_reason(detail::build_checked_host_layout(g));
    ASSERT_EQ(build_host_layout(g), reference);
    for (const std::uint32_t threads : {0u, 2u, 3u, 8u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      ASSERT_EQ(build_host_layout(g, HostLayoutOptions{.threads = threads}), reference);
    }
    const HostLayout before = reused;
    const auto filled = build_host_layout(g, reused, HostLayoutOptions{.threads = n % 2 == 0 ? 1u : 4u});
    ASSERT_EQ(filled.has_value(), reference.has_value());
    if (reference) {
      ++built;
      ASSERT_EQ(reused, *reference);
    } else {
      ++refusals[reference.error().message()];
      ASSERT_EQ(filled.error(), reference.error());
      ASSERT_EQ(reused, before);
    }
  }
  // About half the graphs are refused, for reasons of every kind a slice or a binding can give.
  EXPECT_GT(built, GRAPHS / 3);
  EXPECT_GT(GRAPHS - built, GRAPHS / 3);
  for (const std::string_view message :
       {std::string_view("host exchange address or length is not encodable"),
        NARROWING_FAILURE_MESSAGE, BINDING_SIZE_OVERFLOW}) {
    EXPECT_GT(refusals[std::string(message)], GRAPHS / 50) << message;
  }
}

// Slices on both sides of every edge the fast path tests (the largest tile of each direction,
// the ends of the host exchange window and of the tile addresses, the word and 32-byte grids,
// Short and Long chunk sizes, a page end), alone in their stage or after a plain slice, give
// the checked layout or its error.
TEST(LayoutFastPath, SlicesAtTheEdgesOfThePlainTestGiveTheCheckedLayoutOrItsError) {
  const struct {
    bool outputs;
    std::vector<std::uint32_t> tiles;
    std::vector<std::uint32_t> tile_addresses;
  } directions[] = {
      {false, {2047, 2048}, {0x4FFE0, 0x50000, 0x50010, 0x53FC0, 0x53FE0}},
      {true, {2047, 2048, 4095, 4096}, {0x60000, 0x60002, 0xFFFFFF80, 0xFFFFFFC0}},
  };
  const std::uint64_t file_offsets[] = {0, 4, 32, 4064};
  const std::uint64_t sizes[] = {0, 4, 6, 60, 64, 1024, 1088};
  int built = 0;
  int refused = 0;
  for (const auto& direction : directions) {
    for (const std::uint32_t tile : direction.tiles) {
      for (const std::uint32_t tile_address : direction.tile_addresses) {
        for (const std::uint64_t file_offset : file_offsets) {
          for (const std::uint64_t size : sizes) {
            for (const bool after_plain : {false, true}) {
              std::vector<RegionSlice> slices;
              if (after_plain) {
                slices.push_back(region(1, direction.outputs ? 0x60000 : 0x50000, 0, 64));
              }
              slices.push_back(region(tile, tile_address, file_offset + (after_plain ? 64 : 0), size));
              std::vector<Binding> edge = {binding(std::move(slices))};
              std::vector<Binding> plain = {binding({region(2, 0x50000, 0, 64)})};
              const ExecutableGraph g = direction.outputs ? graph(std::move(plain), std::move(edge))
                                                          : graph(std::move(edge), std::move(plain));
              SCOPED_TRACE(testing::Message()
                           << (direction.outputs ? "output" : "input") << " tile " << tile
                           << " address " << tile_address << " offset " << file_offset << " size "
                           << size << (after_plain ? " after a plain slice" : ""));
              const auto reference = detail::without_reason(detail::build_checked_host_layout(g));
              ASSERT_EQ(build_host_layout(g), reference);
              ASSERT_EQ(build_host_layout(g, HostLayoutOptions{.threads = 2}), reference);
              ++(reference ? built : refused);
            }
          }
        }
      }
    }
  }
  EXPECT_GT(built, 100);
  EXPECT_GT(refused, 100);
}

// More threads than bindings, or than the builder uses, give the same layout.
TEST(LayoutFastPath, AnyThreadCountGivesTheSameLayout) {
  std::vector<Binding> inputs;
  std::vector<Binding> outputs;
  for (std::uint32_t b = 0; b < 100; ++b) {
    inputs.push_back(binding({region(b, 0x50000, 0, 4096), region(b, 0x51000, 4096, 100)}));
    outputs.push_back(binding({region(b, 0x60000, 0, 4100)}));
  }
  const ExecutableGraph g = graph(std::move(inputs), std::move(outputs), true);
  const auto reference = detail::without_reason(detail::build_checked_host_layout(g));
  ASSERT_TRUE(reference);
  for (const std::uint32_t threads : {7u, 100u, 101u, MAX_LAYOUT_THREADS + 1, 0xFFFFFFFFu}) {
    EXPECT_EQ(build_host_layout(g, HostLayoutOptions{.threads = threads}), reference) << threads;
  }
}

// Stages whose records pass STREAMED_STAGE_BYTES: `bindings` bindings a direction of 10 slices of
// 192 bytes, some crossing a page and some inputs in several chunks; `spoiled` gives the last
// output slice a tile that no output reaches.
ExecutableGraph large_graph(std::uint32_t bindings, bool with_phases, bool spoiled = false) {
  std::vector<Binding> inputs;
  std::vector<Binding> outputs;
  for (std::uint32_t b = 0; b < bindings; ++b) {
    std::vector<RegionSlice> input_slices;
    std::vector<RegionSlice> output_slices;
    for (std::uint32_t s = 0; s < 10; ++s) {
      input_slices.push_back(region(b % 1472, 0x50000 + s % 8 * 0x400, s * 192, 192));
      output_slices.push_back(region((b + s) % 1472, 0x60000 + s * 192, s * 192, 192));
    }
    inputs.push_back(binding(std::move(input_slices)));
    outputs.push_back(binding(std::move(output_slices)));
  }
  if (spoiled) {
    outputs.back().slices.back().tile = 4096;
  }
  return graph(std::move(inputs), std::move(outputs), with_phases);
}

// Zeroes every transfer and host slice of `layout` and keeps its sizes, so that a layout written
// over it must write every record again.
void zero_records(HostLayout& layout) {
  std::ranges::fill(layout.inputs, HostTransfer{});
  std::ranges::fill(layout.outputs, HostTransfer{});
  for (korvo_package::HostCall& call : layout.protocol.calls) {
    std::ranges::fill(call.inputs, korvo_package::HostSlice{});
    std::ranges::fill(call.outputs, korvo_package::HostSlice{});
  }
}

// A reused layout that already holds at least a large stage's records has them overwritten in
// place: at the same size, shrunk without the trailing command read, and with it again (which
// grows the inputs by one), it is the checked layout, written on one thread and then over zeroed
// records on four, and a refused graph leaves it as it was.
TEST(LayoutFastPath, ALargeReusedLayoutOverwrittenInPlaceIsTheCheckedLayout) {
  const std::uint32_t bindings =
      static_cast<std::uint32_t>(detail::STREAMED_STAGE_BYTES / (10 * 48)) + 60;
  const struct {
    std::uint32_t bindings;
    bool with_phases;
  } steps[] = {{bindings, true}, {bindings, true}, {bindings - 50, false}, {bindings - 50, true}};
  HostLayout reused;
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << step.bindings << " bindings"
                                    << (step.with_phases ? " with phases" : ""));
    const ExecutableGraph g = large_graph(step.bindings, step.with_phases);
    const auto reference = detail::without_reason(detail::build_checked_host_layout(g));
    ASSERT_TRUE(reference);
    ASSERT_TRUE(build_host_layout(g, reused));
    ASSERT_EQ(reused, *reference);
    zero_records(reused);
    ASSERT_TRUE(build_host_layout(g, reused, HostLayoutOptions{.threads = 4}));
    ASSERT_EQ(reused, *reference) << "on four threads";
  }
  const HostLayout before = reused;
  const ExecutableGraph spoiled = large_graph(bindings, true, true);
  const auto expected = detail::without_reason(detail::build_checked_host_layout(spoiled)).error();
  for (const std::uint32_t threads : {1u, 4u}) {
    const auto refused = build_host_layout(spoiled, reused, HostLayoutOptions{.threads = threads});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), expected);
    EXPECT_EQ(reused, before);
  }
}

// Graphs of more bindings than the threads take pieces of, so that each piece holds several:
// pieces of small slices that each lie in one 64-byte block, pieces where a binding's slices do
// not (counted again from where the piece starts), pieces pushed past the Short headers' reach by
// a large binding before them, and a refusal in the last binding. On every thread count, by
// value and into a reused layout, they give the checked layout or its error.
TEST(LayoutFastPath, PiecesOfEveryKindGiveTheCheckedLayoutOrItsError) {
  constexpr std::uint32_t BINDINGS = 700;
  const auto small_graph = [](std::uint32_t odd_every, bool pushed, bool refused) {
    std::vector<Binding> inputs;
    std::vector<Binding> outputs;
    for (std::uint32_t b = 0; b < BINDINGS; ++b) {
      const std::uint32_t tile = b % 1472;
      const bool odd = odd_every != 0 && b % odd_every == 5;
      inputs.push_back(binding({region(tile, 0x50000, 0, odd ? 96 : 64),
                                region(tile, 0x50400, 128, 64)}));
      outputs.push_back(binding({region(tile, 0x60000, 0, 16), region(tile, 0x60040, 40, odd ? 100 : 24)}));
    }
    if (pushed) {
      outputs[BINDINGS / 3] = binding({region(1, 0x1000, 0, 0x20000000)});
    }
    if (refused) {
      inputs.back().slices.back().tile = 4096;
    }
    return graph(std::move(inputs), std::move(outputs), true);
  };
  const struct {
    const char* name;
    ExecutableGraph graph;
  } cases[] = {
      {"every slice in one block", small_graph(0, false, false)},
      {"a few bindings that are not", small_graph(97, false, false)},
      {"pushed past the Short reach", small_graph(0, true, false)},
      {"refused in the last binding", small_graph(97, false, true)},
  };
  int built = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reference = detail::without_reason(detail::build_checked_host_layout(c.graph));
    built += reference.has_value() ? 1 : 0;
    for (const std::uint32_t threads : {2u, 3u, 8u}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      ASSERT_EQ(build_host_layout(c.graph, HostLayoutOptions{.threads = threads}), reference);
      HostLayout reused = *build_host_layout(small_graph(0, false, false));
      const HostLayout before = reused;
      const auto filled = build_host_layout(c.graph, reused, HostLayoutOptions{.threads = threads});
      ASSERT_EQ(filled.has_value(), reference.has_value());
      EXPECT_EQ(reused, reference ? *reference : before);
    }
  }
  EXPECT_EQ(built, 2);
}

// A graph without host bindings leaves a reused layout empty, whatever it held.
TEST(LayoutFastPath, AGraphWithoutBindingsEmptiesAReusedLayout) {
  HostLayout reused;
  ASSERT_TRUE(build_host_layout(graph({binding({region(1, 0x50000, 0, 64)})}, {}, true), reused));
  ASSERT_NE(reused, HostLayout{});
  ASSERT_TRUE(build_host_layout(graph({}, {}, true), reused));
  EXPECT_EQ(reused, HostLayout{});
}

}  // namespace
}  // namespace korvo_runtime
