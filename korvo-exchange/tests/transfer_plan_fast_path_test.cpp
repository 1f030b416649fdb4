#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <vector>

#include "korvo_exchange/planning/transfer_plan.hpp"

namespace korvo_exchange {
namespace {

// Starts around the page, the 64-byte grid and the 32-byte grid, in the first and a later page.
constexpr std::uint32_t kPageOffsets[] = {0,   4,    28,   32,   36,   60,   64,   96,  100,
                                          992, 1024, 3968, 4000, 4032, 4060, 4064, 4092};
constexpr std::uint32_t kPages[] = {0, 1, 5};
constexpr std::uint32_t kSizes[] = {4,    28,   32,   60,   64,   68,    96,       124,
                                    128,  252,  256,  260,  1020, 1024,  1028,     1088,
                                    4032, 4096, 4100, 8192, 8252, 16384, 1u << 20, (1u << 20) + 36};

// Every successful plan is sized once, for exactly its chunks, and so is its word list.
TEST(TransferPlanFastPath, SizesEveryPlanForExactlyItsChunks) {
  int plans = 0;
  for (const std::uint32_t page : kPages) {
    for (const std::uint32_t page_offset : kPageOffsets) {
      for (const std::uint32_t bytes : kSizes) {
        const std::uint32_t host_offset = page * HOST_PAGE_BYTES + page_offset;
        SCOPED_TRACE(testing::Message()
                     << "host offset " << host_offset << ", " << bytes << " bytes");
        const auto to_host = plan_tile_to_host(63, 0x53000, host_offset, bytes);
        ASSERT_TRUE(to_host.has_value());
        EXPECT_EQ(to_host->capacity(), to_host->size());
        const auto words =
            tile_to_host_packet_words(63, 0x53000, host_offset, bytes, 0x50020, true);
        ASSERT_TRUE(words.has_value());
        EXPECT_EQ(words->size(), 2 * to_host->size() + 4);
        EXPECT_EQ(words->capacity(), words->size());
        const auto to_tile = plan_host_to_tile(63, 0x50000, host_offset, bytes);
        if (to_tile) {
          EXPECT_EQ(to_tile->capacity(), to_tile->size());
          ++plans;
        }
      }
    }
  }
  // Host-to-tile plans fail off the 32-byte grid and beyond the window; most others succeed.
  EXPECT_GT(plans, 500);
}

// The same encoder without `next_long`: the loop then encodes every chunk itself.
template <class Encoder>
auto chunk_by_chunk(Encoder encoder) {
  return [encoder](std::uint32_t tile_address, std::uint32_t host_offset, std::uint32_t bytes) {
    return encoder(tile_address, host_offset, bytes);
  };
}

// Stepping through runs gives every plan exactly as encoding chunk by chunk does, for Long sizes
// that divide the page (runs across pages) and sizes that do not (runs inside a page), near the
// top of the window and of the Short offsets, where plans fail part way.
TEST(TransferPlanFastPath, SteppedRunsGiveTheChunkByChunkPlan) {
  constexpr std::uint32_t kLongSizes[] = {64, 128, 192, 256, 320, 1024};
  constexpr std::uint32_t kStarts[] = {0, 32, 64, 96, 4, 0x3000, 0x1FFFF000, 0xFFFFE000};
  constexpr std::uint32_t kTileAddresses[] = {0x50000, 0x53000, 0x53FC0};
  int stepped = 0;
  for (const std::uint32_t long_bytes : kLongSizes) {
    for (const std::uint32_t start : kStarts) {
      for (const std::uint32_t bytes : kSizes) {
        for (const std::uint32_t tile_address : kTileAddresses) {
          SCOPED_TRACE(testing::Message()
                       << "Long " << long_bytes << ", host offset " << start << ", " << bytes
                       << " bytes, tile address " << std::hex << tile_address);
          const HostToTileChunkEncoder to_tile{.physical_tile = 5};
          const auto to_tile_plan =
              plan_host_transfer(tile_address, start, bytes, long_bytes, to_tile);
          EXPECT_EQ(to_tile_plan, plan_host_transfer(tile_address, start, bytes, long_bytes,
                                                     chunk_by_chunk(to_tile)));
          const TileToHostChunkEncoder to_host{.physical_tile = 5};
          const auto to_host_plan =
              plan_host_transfer(tile_address, start, bytes, long_bytes, to_host);
          EXPECT_EQ(to_host_plan, plan_host_transfer(tile_address, start, bytes, long_bytes,
                                                     chunk_by_chunk(to_host)));
          for (const auto* plan : {&to_tile_plan, &to_host_plan}) {
            stepped += plan->has_value() && (*plan)->size() > 2 ? 1 : 0;
          }
        }
      }
    }
  }
  // Plans with runs to step through, in both directions and at every Long size.
  EXPECT_GT(stepped, 1000);
}

// A transfer whose chunks all encode is cut in closed form; the planning loop with the checked
// encoders, chunk by chunk, gives it the same chunks, around pages and both grids, in the first
// and a later page, and up to the ends of the window and of the Short offsets.
TEST(TransferPlanFastPath, ClosedFormGivesTheChunkByChunkPlan) {
  constexpr std::uint32_t kShortEnd = SHORT_HOST_OFFSET_END;
  int closed_form = 0;
  for (const std::uint32_t page : {0u, 1u, 5u, kShortEnd / HOST_PAGE_BYTES - 2}) {
    for (const std::uint32_t page_offset : kPageOffsets) {
      for (const std::uint32_t bytes : kSizes) {
        const std::uint32_t host_offset = page * HOST_PAGE_BYTES + page_offset;
        SCOPED_TRACE(testing::Message()
                     << "host offset " << host_offset << ", " << bytes << " bytes");
        const bool to_host_encodes = tile_to_host_chunks_encode(63, host_offset, bytes);
        EXPECT_EQ(plan_tile_to_host(63, 0x53000, host_offset, bytes),
                  without_reason(plan_host_transfer(
                      0x53000, host_offset, bytes, TILE_TO_HOST_LONG_MAX_BYTES,
                      chunk_by_chunk(TileToHostChunkEncoder{.physical_tile = 63}))));
        for (const std::uint32_t tile_address : {0x50000u, 0x54000u - bytes}) {
          const bool to_tile_encodes =
              host_to_tile_chunks_encode(63, tile_address, host_offset, bytes);
          EXPECT_EQ(plan_host_to_tile(63, tile_address, host_offset, bytes),
                    without_reason(plan_host_transfer(
                        tile_address, host_offset, bytes, HOST_TO_TILE_LONG_MAX_BYTES,
                        chunk_by_chunk(HostToTileChunkEncoder{.physical_tile = 63}))));
          closed_form += to_tile_encodes ? 1 : 0;
        }
        closed_form += to_host_encodes ? 1 : 0;
      }
    }
  }
  // Most of the sweep is cut in closed form in both directions.
  EXPECT_GT(closed_form, 2000);
}

// Refuses chunks from host offset 0x800 on, each with its own error, and steps through runs.
struct RefusingFromHalfPage {
  std::expected<HostPacketHeader, ExchangeError> operator()(std::uint32_t tile_address,
                                                            std::uint32_t host_offset,
                                                            std::uint32_t bytes) const {
    if (host_offset >= 0x800) {
      return std::unexpected(ExchangeError::address(host_offset));
    }
    return HostPacketHeader{.word0 = tile_address, .word1 = host_offset + bytes};
  }
  static HostPacketHeader next_long(HostPacketHeader header, std::uint32_t bytes) {
    return {.word0 = header.word0 + bytes, .word1 = header.word1 + bytes};
  }
};

// A run whose last chunk is refused is encoded chunk by chunk, so the error is that of the
// first refused chunk, as without the steady state.
TEST(TransferPlanFastPath, ARefusedRunReportsItsFirstRefusedChunk) {
  const auto plan = plan_host_transfer(0, 0, HOST_PAGE_BYTES, 1024, RefusingFromHalfPage{});
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error(), ExchangeError::address(0x800));

  const auto half = plan_host_transfer(0, 0, 0x800, 512, RefusingFromHalfPage{});
  ASSERT_TRUE(half.has_value());
  ASSERT_EQ(half->size(), 4u);
  for (const HostTransferChunk& chunk : *half) {
    EXPECT_EQ(chunk.header,
              (HostPacketHeader{.word0 = chunk.host_offset, .word1 = chunk.host_offset + 512}));
  }
}

}  // namespace
}  // namespace korvo_exchange
