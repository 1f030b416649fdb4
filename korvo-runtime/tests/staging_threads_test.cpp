// Staging and collecting on a prepared exchange's threads: the same bytes as on one thread and
// as the forms that take a placement and a layout, the same refusals with nothing written, and
// calls on one prepared exchange from several threads at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <latch>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "layout_graphs.hpp"
#include "staging_fixtures.hpp"
#include "staging/staging_team.hpp"

namespace korvo_runtime {
namespace {

using namespace layout_test;
using korvo_package::Binding;
using korvo_package::RegionSlice;
// Host inputs of slices up to the host exchange window's 16 KiB and host outputs of slices up to
// 48 KiB, with gaps, several a binding: hundreds of KiB a direction, so that every call is cut
// into parts, and parts end inside copies.
ExecutableGraph large_graph(std::uint64_t seed) {
  std::mt19937_64 engine(seed);
  const auto below = [&](std::uint64_t bound) { return engine() % bound; };
  const auto bindings = [&](bool outputs) {
    std::vector<Binding> result(8 + below(12));
    for (Binding& b : result) {
      std::vector<RegionSlice> slices(1 + below(4));
      std::uint64_t end = 0;
      for (RegionSlice& slice : slices) {
        const std::uint64_t size = outputs ? 4 * (1 + below(12 << 10)) : 64 * (1 + below(256));
        const std::uint32_t tile = static_cast<std::uint32_t>(below(64));
        slice = outputs ? region(tile, 0x100000, end + 4 * below(8), size)
                        : region(tile, 0x50000, end + 64 * below(2), size);
        end = slice.file_offset + slice.size;
      }
      b = binding(std::move(slices));
    }
    return result;
  };
  std::vector<Binding> inputs = bindings(false);
  return graph(std::move(inputs), bindings(true));
}

struct Moved {
  Bytes area;
  std::vector<Bytes> outputs;
  friend bool operator==(const Moved&, const Moved&) = default;
};

// Stages `inputs` into a canary area and collects the outputs from `source`.
Moved stage_and_collect(const PreparedHostExchange& prepared, const std::vector<Bytes>& inputs,
                        const Bytes& source) {
  Moved moved{.area = Bytes(prepared.area_bytes(), CANARY),
              .outputs = canary_tensors(prepared.placement().outputs)};
  EXPECT_TRUE(stage_host_inputs(prepared, read_only(inputs), moved.area));
  EXPECT_TRUE(collect_host_outputs(prepared, source, writable(moved.outputs)));
  return moved;
}

TEST(StagingThreads, MoveTheBytesOneThreadMoves) {
  std::mt19937_64 engine(29);
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const ExecutableGraph g = large_graph(seed);
    const auto one = prepare_host_exchange(g);
    ASSERT_TRUE(one) << one.error();
    // Enough bytes each way for parts on every team below.
    for (const HostDirection direction : {HostDirection::ToTile, HostDirection::ToHost}) {
      std::size_t bytes = 0;
      for (const HostCopyRun& copy : one->copies(direction)) {
        bytes += copy.bytes;
      }
      ASSERT_GE(bytes, 2 * detail::MIN_STAGING_PART_BYTES);
    }
    const std::vector<Bytes> inputs = random_tensors(one->placement().inputs, engine);
    const Bytes source = random_bytes(one->area_bytes(), engine);

    // The reference: the forms that take a placement and a layout.
    Moved reference{.area = Bytes(one->area_bytes(), CANARY),
                    .outputs = canary_tensors(one->placement().outputs)};
    ASSERT_TRUE(stage_host_inputs(one->placement(), one->layout(), read_only(inputs),
                                  reference.area));
    ASSERT_TRUE(collect_host_outputs(one->placement(), one->layout(), source,
                                     writable(reference.outputs)));
    ASSERT_EQ(stage_and_collect(*one, inputs, source), reference);

    for (const std::uint32_t threads : {0u, 2u, 3u, 8u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const auto prepared = prepare_host_exchange(g, HostLayoutOptions{.threads = threads});
      ASSERT_TRUE(prepared) << prepared.error();
      EXPECT_EQ(prepared->threads(), std::max(threads, 1u));
      EXPECT_EQ(prepared->layout(), one->layout());
      EXPECT_EQ(prepared->placement(), one->placement());
      // Called twice: the team serves call after call.
      for (int call = 0; call < 2; ++call) {
        ASSERT_EQ(stage_and_collect(*prepared, inputs, source), reference);
      }
      // Refused on threads as on one, with nothing written.
      std::vector<Bytes> short_inputs = inputs;
      short_inputs.back().pop_back();
      Bytes area(prepared->area_bytes(), CANARY);
      EXPECT_EQ(stage_host_inputs(*prepared, read_only(short_inputs), area).error(),
                RuntimeError::fixed(HOST_TENSOR_SIZE_MISMATCH));
      EXPECT_TRUE(std::ranges::all_of(area, [](std::byte b) { return b == CANARY; }));
      std::vector<Bytes> outputs = canary_tensors(prepared->placement().outputs);
      const std::span<const std::byte> short_area(source.data(), source.size() - 1);
      EXPECT_EQ(collect_host_outputs(*prepared, short_area, writable(outputs)).error(),
                RuntimeError::fixed(HOST_AREA_TOO_SMALL));
      EXPECT_EQ(outputs, canary_tensors(prepared->placement().outputs));
    }
  }
}

// The parts cover every byte of the copies once, each piece inside its copy, however the part
// ends fall.
TEST(StagingThreads, PartsCoverEveryByteOnce) {
  std::mt19937_64 engine(31);
  for (const std::size_t members : {2u, 3u, 8u}) {
    std::vector<HostCopyRun> copies;
    std::vector<std::size_t> ends;
    std::size_t total = 0;
    while (total < 16 * detail::MIN_STAGING_PART_BYTES) {
      // Copies of one byte, of a few, and of more than a part.
      const std::size_t bytes = engine() % 4 == 0 ? 1 + engine() % 3 : 1 + engine() % (200 << 10);
      copies.push_back({.host_offset = total, .bytes = bytes});
      total += bytes;
      ends.push_back(total);
    }
    detail::StagingTeam team(members);
    std::vector<unsigned char> covered(total, 0);
    detail::move_copies(copies, ends, &team,
                        [&](const HostCopyRun& copy, std::size_t offset, std::size_t bytes) {
                          ASSERT_GT(bytes, 0u);
                          ASSERT_LE(offset + bytes, copy.bytes);
                          // Parts write bytes of their own: no two touch one byte.
                          for (std::size_t i = 0; i < bytes; ++i) {
                            ++covered[copy.host_offset + offset + i];
                          }
                        });
    EXPECT_TRUE(std::ranges::all_of(covered, [](unsigned char n) { return n == 1; }))
        << members << " members";
  }
}

// Calls from several threads at once on one prepared exchange: each gets its own bytes, the
// team serving one call at a time and the others copying on their own threads.
TEST(StagingThreads, CallsAtOnceOnOnePreparedExchangeEachMoveTheirBytes) {
  const ExecutableGraph g = large_graph(5);
  const auto prepared = prepare_host_exchange(g, HostLayoutOptions{.threads = 4});
  ASSERT_TRUE(prepared);
  constexpr int CALLERS = 4;
  std::vector<std::vector<Bytes>> inputs;
  std::vector<Bytes> sources;
  std::vector<Moved> expected;
  std::mt19937_64 engine(37);
  const auto one = prepare_host_exchange(g);
  ASSERT_TRUE(one);
  for (int c = 0; c < CALLERS; ++c) {
    inputs.push_back(random_tensors(prepared->placement().inputs, engine));
    sources.push_back(random_bytes(prepared->area_bytes(), engine));
    expected.push_back(stage_and_collect(*one, inputs.back(), sources.back()));
  }
  std::vector<std::vector<Moved>> found(CALLERS);
  std::latch start(CALLERS);
  std::vector<std::thread> callers;
  for (int c = 0; c < CALLERS; ++c) {
    callers.emplace_back([&, c] {
      const auto k = static_cast<std::size_t>(c);
      start.arrive_and_wait();
      for (int round = 0; round < 5; ++round) {
        found[k].push_back(stage_and_collect(*prepared, inputs[k], sources[k]));
      }
    });
  }
  for (std::thread& caller : callers) {
    caller.join();
  }
  for (std::size_t c = 0; c < CALLERS; ++c) {
    for (const Moved& moved : found[c]) {
      EXPECT_EQ(moved, expected[c]) << "caller " << c;
    }
  }
}

}  // namespace
}  // namespace korvo_runtime
