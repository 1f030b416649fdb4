#include <gtest/gtest.h>

#include <cstdint>

#include "counting_allocator.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"

namespace korvo_exchange {
namespace {

using korvo_testing::allocation_counts;
using korvo_testing::reset_allocation_counts;

struct WordsCase {
  const char* name;
  std::uint32_t host_offset;
  std::uint32_t bytes;
  bool include_xreq;
};

const WordsCase kWordsCases[] = {
    {"one chunk", 64, 64, true},
    {"a page and one chunk past it", 64, 4096, true},
    {"without the xreq pair", 64, 4096, false},
    {"Short chunks off the 32-byte grid", 4, 4000, true},
    {"a 32-byte chunk onto the 64-byte grid", 96, 70000, true},
    {"16 MiB", 64, 16u << 20, true},
};

// The word list is the only allocation: no plan is built on the way.
TEST(Allocation, TileToHostPacketWordsAllocatesOnce) {
  for (const WordsCase& c : kWordsCases) {
    SCOPED_TRACE(c.name);
    reset_allocation_counts();
    const auto words =
        tile_to_host_packet_words(63, 0x53000, c.host_offset, c.bytes, 0x50020, c.include_xreq);
    const auto counts = allocation_counts();
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(counts.allocations, 1u);
    EXPECT_EQ(counts.peak_bytes, words->capacity() * sizeof(std::uint32_t));
  }
}

// A plan of 1 GiB holds at its peak no more than 1.25 times the bytes of the chunks it returns.
TEST(Allocation, OneGibibytePlanPeaksNearItsChunks) {
  struct PlanCase {
    const char* name;
    std::uint32_t host_offset;
    std::uint32_t bytes;
  };
  for (const PlanCase& c : {PlanCase{"from a 64-aligned host offset", 64, 1u << 30},
                            PlanCase{"from 32 past the grid", 96, (1u << 30) - 32}}) {
    SCOPED_TRACE(c.name);
    reset_allocation_counts();
    const auto plan = plan_tile_to_host(1, 0x53000, c.host_offset, c.bytes);
    const auto counts = allocation_counts();
    ASSERT_TRUE(plan.has_value());
    const double records = static_cast<double>(plan->size() * sizeof(HostTransferChunk));
    const double peak = static_cast<double>(counts.peak_bytes);
    RecordProperty("peak_over_records", std::to_string(peak / records));
    EXPECT_LE(peak, 1.25 * records);
    EXPECT_EQ(counts.allocations, 1u);
  }
}

// A long transfer refused at its first chunk costs no memory: the plan or word list is sized only
// once a chunk is accepted.
TEST(Allocation, TransferRefusedAtItsFirstChunkAllocatesNothing) {
  struct RefusedCase {
    const char* name;
    std::uint16_t physical_tile;
    std::uint32_t host_offset;
  };
  for (const RefusedCase& c : {RefusedCase{"tile above 4095", 4096, 64},
                               RefusedCase{"Short chunk past 512 MiB", 1, 0x20000004}}) {
    SCOPED_TRACE(c.name);
    reset_allocation_counts();
    EXPECT_EQ(plan_tile_to_host(c.physical_tile, 0x1000, c.host_offset, 0xC0000000).error(),
              ExchangeError::host_packet());
    EXPECT_EQ(
        tile_to_host_packet_words(c.physical_tile, 0x1000, c.host_offset, 0xC0000000, 0x50020, true)
            .error(),
        ExchangeError::host_packet());
    EXPECT_EQ(allocation_counts().allocations, 0u);
  }
}

}  // namespace
}  // namespace korvo_exchange
