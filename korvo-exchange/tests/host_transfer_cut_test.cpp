// The cut against the chunk-by-chunk rule: for Long sizes that divide the page and sizes that do
// not, and for offsets and sizes on and off every grid.

#include "korvo_exchange/planning/host_transfer_cut.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "chunk_rule.hpp"

namespace korvo_exchange {
namespace {

std::vector<std::uint32_t> rule_chunks(std::uint32_t host_offset, std::uint32_t bytes,
                                       std::uint32_t long_bytes) {
  std::vector<std::uint32_t> chunks;
  for (std::uint32_t left = bytes; left != 0;) {
    const std::uint32_t chunk = test_support::expected_chunk_bytes(host_offset, left, long_bytes);
    chunks.push_back(chunk);
    host_offset += chunk;
    left -= chunk;
  }
  return chunks;
}

std::vector<std::uint32_t> cut_chunks(const HostTransferCut& cut) {
  std::vector<std::uint32_t> chunks;
  cut.for_each_run([&chunks](std::uint32_t count, std::uint32_t bytes, auto size) {
    EXPECT_NE(count, 0u);
    EXPECT_EQ(size() == HostPacketSize::Long, bytes >= 64);
    chunks.insert(chunks.end(), count, bytes);
    return true;
  });
  return chunks;
}

TEST(HostTransferCut, GivesTheChunksOfTheChunkByChunkRule) {
  constexpr std::uint32_t kLongSizes[] = {64, 128, 192, 256, 320, 1024, 4096, 8192};
  constexpr std::uint32_t kPageOffsets[] = {0,  2,  4,  28, 30,   32,   33,   36,  60,  62,
                                            64, 96, 98, 100, 1000, 3968, 4032, 4062, 4064, 4094};
  constexpr std::uint32_t kSizes[] = {1,   4,   28,  32,   60,   61,   62,    63,    64,
                                      68,  96,  124, 125,  127,  128,  190,   256,   1020,
                                      1024, 1088, 4095, 4096, 4100, 8191, 12350, 20000, 1u << 18};
  int runs_across_pages = 0;
  for (const std::uint32_t long_bytes : kLongSizes) {
    for (const std::uint32_t page : {0u, 3u, 0xFFFF0u}) {
      for (const std::uint32_t page_offset : kPageOffsets) {
        for (const std::uint32_t bytes : kSizes) {
          const std::uint32_t host_offset = page * HOST_PAGE_BYTES + page_offset;
          SCOPED_TRACE(testing::Message() << "Long " << long_bytes << ", host offset "
                                          << host_offset << ", " << bytes << " bytes");
          const HostTransferCut cut = host_transfer_cut(host_offset, bytes, long_bytes);
          const std::vector<std::uint32_t> expected = rule_chunks(host_offset, bytes, long_bytes);
          ASSERT_EQ(cut_chunks(cut), expected);
          EXPECT_EQ(cut.count(), expected.size());
          EXPECT_EQ(host_transfer_chunk_count(host_offset, bytes, long_bytes), expected.size());
          EXPECT_EQ(host_transfer_is_one_long_chunk(host_offset, bytes, long_bytes),
                    expected.size() == 1 && expected.front() >= 64);
          runs_across_pages += cut.runs_across_pages() && bytes > 2 * HOST_PAGE_BYTES ? 1 : 0;
        }
      }
    }
  }
  // Long sizes that divide the page, whose runs go on across pages, were met on long transfers.
  EXPECT_GT(runs_across_pages, 200);
}

// A walk stops at the run whose visit returns false, and says so.
TEST(HostTransferCut, AWalkStopsWhereItsVisitSays) {
  const HostTransferCut cut = host_transfer_cut(36, 3 * HOST_PAGE_BYTES, 256);
  std::vector<std::uint32_t> seen;
  const bool finished = cut.for_each_run([&seen](std::uint32_t, std::uint32_t bytes, auto) {
    seen.push_back(bytes);
    return bytes != 256;
  });
  EXPECT_FALSE(finished);
  // Off the 32-byte grid up to the first page's end: a run of 32-byte chunks, a last Short one of
  // 60 bytes; then the first run of Long chunks, where the walk stops.
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{32, 60, 256}));
  EXPECT_TRUE(host_transfer_cut(0, 0, 256).for_each_run([](std::uint32_t, std::uint32_t, auto) {
    ADD_FAILURE() << "a transfer of no bytes has no runs";
    return true;
  }));
  EXPECT_EQ(host_transfer_cut(0, 0, 256).count(), 0u);
}

}  // namespace
}  // namespace korvo_exchange
