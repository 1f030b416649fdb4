// The bound on the tile memory a run takes: blocks counted once, only where memory is taken, and
// a run or a device load past the limit refused before any block is taken.

#include "korvo_sim/memory/tile_blocks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "korvo_runtime/layout/build_host_layout.hpp"
#include "korvo_sim/device/model_device.hpp"
#include "korvo_sim/run/layout_model.hpp"
#include "korvo_sim/run/run_layout.hpp"
#include "layout_graphs.hpp"

namespace korvo_sim {
namespace {

using korvo_runtime::layout_test::binding;
using korvo_runtime::layout_test::graph;
using korvo_runtime::layout_test::region;

constexpr std::uint64_t BLOCK = TileMemory::BLOCK_BYTES;
// The host exchange windows of every tile, which every count starts from.
constexpr std::uint64_t WINDOWS = std::uint64_t{MODEL_TILE_COUNT} * 4;

TEST(TileBlocks, CountsEachBlockOnceWhereMemoryIsTaken) {
  struct Step {
    const char* what;
    bool place;
    std::uint32_t tile;
    std::uint64_t address;
    std::uint64_t bytes;
    std::uint64_t added;
  };
  const Step steps[] = {
      {"one byte", false, 5, 0, 1, 1},
      {"the same block again", false, 5, 100, 8, 0},
      {"the same block on another tile", false, 6, 0, 1, 1},
      {"across a block's end", false, 5, BLOCK - 4, 8, 1},
      {"in the host exchange window", false, 5, 0x50000, 0x4000, 0},
      {"reaching into the window", false, 5, 0x50000 - 4, 8, 1},
      {"past the last tile", false, 4096, 0, 1, 0},
      {"nothing", false, 7, 0, 0, 0},
      {"clipped at the end of tile memory", false, 7, TILE_MEMORY_BYTES - 4, 64, 1},
      {"placed whole blocks", true, 8, BLOCK, 3 * BLOCK, 0},
      {"placed from mid-block to mid-block", true, 8, 5 * BLOCK + 64, 2 * BLOCK, 2},
      {"placed inside one block", true, 9, 10 * BLOCK + 64, 64, 1},
      {"placed at a block's start, short of its end", true, 9, 11 * BLOCK, 64, 1},
      {"placed up to a block's end", true, 9, 12 * BLOCK + 64, BLOCK - 64, 1},
  };
  TileBlocks blocks;
  EXPECT_EQ(blocks.count(), WINDOWS);
  for (const Step& step : steps) {
    const std::uint64_t before = blocks.count();
    if (step.place) {
      blocks.add_place(step.tile, step.address, step.bytes);
    } else {
      EXPECT_EQ(blocks.new_write_blocks(step.tile, step.address, step.bytes), step.added)
          << step.what;
      blocks.add_write(step.tile, step.address, step.bytes);
    }
    EXPECT_EQ(blocks.count() - before, step.added) << step.what;
  }
}

TEST(TileBlocks, IsPastTheLimitOnlyBeyondIt) {
  TileBlocks blocks;
  // Every block below the window, tile by tile, up to the limit.
  for (std::uint32_t tile = 0; blocks.count() < MAX_TILE_MEMORY_BLOCKS; ++tile) {
    const std::uint64_t left = MAX_TILE_MEMORY_BLOCKS - blocks.count();
    blocks.add_write(tile, 0, std::min<std::uint64_t>(left, 80) * BLOCK);
  }
  EXPECT_EQ(blocks.count(), MAX_TILE_MEMORY_BLOCKS);
  EXPECT_FALSE(blocks.past_limit());
  blocks.add_write(4095, TILE_MEMORY_BYTES - 1, 1);
  EXPECT_TRUE(blocks.past_limit());
}

// On each of `tiles` tiles from tile 1, a host output of 80 slices of 64 bytes, one at the start
// of each block below the host exchange window: 80 blocks each taken in part.
korvo_runtime::ExecutableGraph scattered_outputs(std::uint32_t tiles) {
  std::vector<korvo_package::Binding> outputs;
  for (std::uint32_t tile = 1; tile <= tiles; ++tile) {
    std::vector<korvo_package::RegionSlice> slices;
    for (std::uint32_t block = 0; block < 80; ++block) {
      slices.push_back(region(tile, static_cast<std::uint32_t>(block * BLOCK), block * 64, 64));
    }
    outputs.push_back(binding(std::move(slices)));
  }
  return graph({}, std::move(outputs));
}

TEST(TileMemoryBound, RunsUpToTheLimitAndRefusesPastIt) {
  // (131072 - 16384) / 80 = 1433.6 tiles of outputs fit.
  for (const std::uint32_t tiles : {1433u, 1434u}) {
    const korvo_runtime::ExecutableGraph g = scattered_outputs(tiles);
    const auto layout = korvo_runtime::build_host_layout(g);
    ASSERT_TRUE(layout) << layout.error().message();
    const std::vector<HostTensor> outputs = seeded_tensors(g.host_outputs, tiles);
    const auto run = run_host_layout(g, *layout, {}, outputs);
    if (tiles == 1433) {
      ASSERT_TRUE(run) << run.error().message;
      EXPECT_TRUE(run->verified());
      continue;
    }
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().kind, RunError::Kind::Placement);
    EXPECT_EQ(run.error().message, TILE_MEMORY_PAST_LIMIT);
    // A model kept from run to run refuses it the same way.
    LayoutModel model;
    LayoutRun kept;
    const auto again = model.run(g, *layout, {}, outputs, kept);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), run.error());
  }
}

TEST(TileMemoryBound, DeviceRefusesTheLoadThatPassesTheLimit) {
  const korvo_exchange::TileToHostProgram program{.instructions = {0}, .packet_words = {1, 0}};
  ModelDevice device;
  // 28 blocks below the window on every tile: the limit exactly.
  for (std::uint32_t tile = 0; tile < MODEL_TILE_COUNT; ++tile) {
    for (std::uint32_t block = 0; block < 28; ++block) {
      ASSERT_TRUE(device.load(tile, program, static_cast<std::uint32_t>(block * BLOCK)));
    }
  }
  // A block taken already costs nothing; a new one is refused, and stays so.
  EXPECT_TRUE(device.load(7, program, 8));
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto refused = device.load(7, program, static_cast<std::uint32_t>(28 * BLOCK));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, TILE_MEMORY_PAST_LIMIT);
  }
}

}  // namespace
}  // namespace korvo_sim
