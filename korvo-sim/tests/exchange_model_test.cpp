/*
 * Runs well-formed exchange programs on the model and checks both the bytes they move and the log
 * they leave. Each test fills the host area or tile memory, assembles a program, runs it and
 * compares the destination with the source. Transfers in either direction run once as a single
 * program and once split over two tiles, where the coordinator runs before the program of the tile
 * that holds or receives the data. The model works on the caller's area itself, so output is read
 * straight from that vector.
 */
#include "korvo_sim/model/exchange_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "korvo_exchange.hpp"
#include "model_fixture.hpp"

namespace korvo_sim {
namespace {

namespace kx = korvo_exchange;
using test_support::pattern_bytes;
using test_support::tile_bytes;

// Passed both to the assembler and to run_program, which have to agree on where the packet words
// lie.
constexpr std::uint32_t PACKET_ADDRESS = 0x50160;
constexpr std::uint32_t ZERO_READ_ADDRESS = 0x50020;

// The last number of each logged site is the instruction that sent: the control pair at 5, the
// request at 6 and the forwarded word at 12.
TEST(ExchangeModel, CommandReadWritesTheCommandWordIntoTileZeroAndForwardsIt) {
  std::vector<std::byte> area(3 * kx::HOST_PAGE_BYTES);
  const std::uint32_t command = 0xC0FFEE11;
  // Offset 8192 is the start of the third page, the same offset the program is assembled to read.
  std::memcpy(area.data() + 8192, &command, 4);
  ExchangeModel model(area);
  const auto program = kx::assemble_host_command_read_program(PACKET_ADDRESS, 0x50000, 8192);
  ASSERT_TRUE(program);
  ASSERT_TRUE(model.run_program(0, *program, PACKET_ADDRESS));

  std::uint32_t landed = 0;
  ASSERT_TRUE(model.memory().read(0, 0x50000, std::as_writable_bytes(std::span(&landed, 1))));
  EXPECT_EQ(landed, command);
  const ExchangeLog& log = model.log();
  // The sizes are asserted before indexing, so a missing entry ends the test instead of reading
  // past the end of the log.
  ASSERT_EQ(log.packets.size(), 1u);
  EXPECT_EQ(log.packets[0].header.kind, kx::HostPacketKind::HostToTile);
  EXPECT_EQ(log.packets[0].site, (ExchangeSite{0, 0, 6}));
  ASSERT_EQ(log.control_pairs.size(), 1u);
  EXPECT_EQ(log.control_pairs[0], (ControlPair{{0, 0, 5}, 1}));
  ASSERT_EQ(log.command_words.size(), 1u);
  EXPECT_EQ(log.command_words[0], (ForwardedCommandWord{{0, 0, 12}, 0x50000, command}));
}

// A host-to-tile transfer run whole and split; the tile ends up holding exactly the area's bytes.
TEST(ExchangeModel, HostToTileProgramsWriteTheRequestedBytesAndNothingElse) {
  struct Case {
    std::uint16_t tile;
    std::uint32_t tile_address;
    std::uint32_t host_offset;
    std::uint32_t bytes;
  };
  // The offsets sit at the edges: 4096 starts the second page, 4092 with 4 bytes ends exactly at
  // the first page's end, and 60 with 32 bytes runs over a multiple of 64 to 92. The last case
  // also ends at tile address 0x54000.
  const Case cases[] = {{0, 0x50000, 0, 64},
                        {63, 0x53000, 4096, 1024},
                        {3, 0x50040, 4092, 4},
                        {2047, 0x53FE0, 60, 32}};
  for (const Case& c : cases) {
    for (const bool split : {false, true}) {
      SCOPED_TRACE(testing::Message() << "tile " << c.tile << " split " << split);
      std::vector<std::byte> area = pattern_bytes(2 * kx::HOST_PAGE_BYTES, c.tile);
      ExchangeModel model(area);
      if (split) {
        const auto coordinator = kx::assemble_host_to_tile_coordinator_program(PACKET_ADDRESS);
        const auto receiver = kx::assemble_host_to_tile_receiver_program(
            c.tile, c.tile_address, c.host_offset, c.bytes, PACKET_ADDRESS);
        ASSERT_TRUE(coordinator && receiver);
        // Tile 1000 is none of the tiles in the cases, so the coordinator's packet words never
        // share a tile with the receiver's.
        ASSERT_TRUE(model.run_program(1000, *coordinator, PACKET_ADDRESS));
        ASSERT_TRUE(model.run_program(c.tile, *receiver, PACKET_ADDRESS));
      } else {
        const auto program = kx::assemble_host_to_tile_program(
            c.tile, c.tile_address, c.host_offset, c.bytes, PACKET_ADDRESS);
        ASSERT_TRUE(program);
        ASSERT_TRUE(model.run_program(c.tile, *program, PACKET_ADDRESS));
      }
      const std::vector<std::byte> expected(area.begin() + c.host_offset,
                                            area.begin() + c.host_offset + c.bytes);
      EXPECT_EQ(tile_bytes(model.memory(), c.tile, c.tile_address, c.bytes), expected);
      // Only the packet areas and the requested bytes were taken.
      const std::uint64_t blocks = split ? 3 : 2;
      // One block for the requested bytes and one for each program's packet area. It is an upper
      // bound because two of these places can fall in the same block.
      EXPECT_LE(model.memory().touched_bytes(), blocks * TileMemory::BLOCK_BYTES);
      ASSERT_EQ(model.log().packets.size(), 1u);
      EXPECT_EQ(model.log().packets[0].header.physical_tile, c.tile);
      EXPECT_EQ(model.log().control_pairs.size(), 1u);
    }
  }
}

TEST(ExchangeModel, TileToHostProgramsBringEveryChunkIntoTheAreaWholeOrSplit) {
  struct Case {
    std::uint16_t tile;
    std::uint32_t tile_address;
    std::uint32_t host_offset;
    std::uint32_t bytes;
  };
  // Short chunks, Long chunks, a page boundary, and data right below the end of tile memory.
  const Case cases[] = {{5, 0x1000, 64, 512},
                        {0, 0x2000, 4, 100},
                        {2047, 0x60000, 4032, 4160},
                        {7, 0xFFF00, 128, 256}};
  for (const Case& c : cases) {
    for (const bool split : {false, true}) {
      SCOPED_TRACE(testing::Message() << "tile " << c.tile << " split " << split);
      std::vector<std::byte> area(3 * kx::HOST_PAGE_BYTES);
      ExchangeModel model(area);
      const std::vector<std::byte> data = pattern_bytes(c.bytes, c.tile_address);
      ASSERT_TRUE(model.memory().write(c.tile, c.tile_address, data));
      // The plan gives the chunk count the coordinator needs and the order in which the headers
      // are expected in the log.
      const auto chunks = kx::plan_tile_to_host(c.tile, c.tile_address, c.host_offset, c.bytes);
      ASSERT_TRUE(chunks);
      if (split) {
        const auto coordinator =
            kx::assemble_tile_to_host_coordinator_program(PACKET_ADDRESS, chunks->size());
        const auto source = kx::assemble_tile_to_host_source_program(
            c.tile, c.tile_address, c.host_offset, c.bytes, PACKET_ADDRESS, ZERO_READ_ADDRESS);
        ASSERT_TRUE(coordinator && source);
        // The coordinator needs a tile other than the source: tile 0, or tile 1 when tile 0 is the
        // source.
        ASSERT_TRUE(model.run_program(c.tile == 0 ? 1 : 0, *coordinator, PACKET_ADDRESS));
        ASSERT_TRUE(model.run_program(c.tile, *source, PACKET_ADDRESS));
      } else {
        const auto program = kx::assemble_tile_to_host_program(
            c.tile, c.tile_address, c.host_offset, c.bytes, PACKET_ADDRESS, ZERO_READ_ADDRESS);
        ASSERT_TRUE(program);
        ASSERT_TRUE(model.run_program(c.tile, *program, PACKET_ADDRESS));
      }
      // The area started as zeros, so comparing all of it also catches nonzero bytes written
      // outside the transfer.
      std::vector<std::byte> expected(area.size());
      std::copy(data.begin(), data.end(), expected.begin() + c.host_offset);
      EXPECT_EQ(area, expected);
      // Every chunk's header, then the zero-byte read; the xreq pair once.
      const ExchangeLog& log = model.log();
      ASSERT_EQ(log.packets.size(), chunks->size() + 1);
      for (std::size_t i = 0; i < chunks->size(); ++i) {
        EXPECT_EQ(log.packets[i].header.host_offset, (*chunks)[i].host_offset);
        EXPECT_EQ(log.packets[i].header.bytes, (*chunks)[i].bytes);
      }
      EXPECT_EQ(log.packets.back().header.kind, kx::HostPacketKind::ZeroByteRead);
      ASSERT_EQ(log.control_pairs.size(), 1u);
      // A tile-to-host transfer sends the pair with value 2, where the command read above sends 1.
      EXPECT_EQ(log.control_pairs[0].value, 2u);
      // The chunks follow one another: one range of the area was written.
      const std::pair<std::uint64_t, std::uint64_t> written{c.host_offset,
                                                            c.host_offset + c.bytes};
      // Ranges are half open and adjoining ones are merged: the first case's chunks, [64, 320) and
      // [320, 576), have to come back as [64, 576).
      EXPECT_TRUE(std::ranges::equal(model.area_writes(), std::span(&written, 1)));
    }
  }
}

}  // namespace
}  // namespace korvo_sim
