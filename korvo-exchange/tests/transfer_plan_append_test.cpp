// The append forms of the planners and of the packet words, and the plan check, against the
// value forms over a seeded sweep of transfers.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "korvo_exchange/planning/transfer_plan.hpp"
#include "transfer_generator.hpp"

namespace korvo_exchange {
namespace {

// What a reused vector already holds before a plan is appended.
const std::vector<HostTransferChunk> kHeldChunks = {
    {.tile_address = 1, .host_offset = 2, .bytes = 3, .header = {.word0 = 4, .word1 = 5}},
    {.tile_address = 6, .host_offset = 7, .bytes = 8, .header = {.word0 = 9, .word1 = 10}}};
const std::vector<std::uint32_t> kHeldWords = {11, 12, 13};

template <class Record>
std::vector<Record> joined(std::vector<Record> held, const std::vector<Record>& appended) {
  held.insert(held.end(), appended.begin(), appended.end());
  return held;
}

// An append form gives the held records followed by the value form's, or the value form's
// error with the held records untouched.
template <class Record, class Value, class Append>
void expect_append_matches(const std::vector<Record>& held, const Value& value,
                           const Append& append) {
  std::vector<Record> records = held;
  const auto appended = append(records);
  ASSERT_EQ(appended.has_value(), value.has_value());
  if (value) {
    EXPECT_EQ(records, joined(held, *value));
  } else {
    EXPECT_EQ(appended.error(), value.error());
    EXPECT_EQ(records, held);
  }
}

TEST(TransferPlanAppend, AppendFormsAndThePlanCheckMatchTheValueForms) {
  constexpr int kTransfers = 100000;
  test_support::TransferGenerator generate(0x61707065'6E642D31);
  int checked_fast = 0;  // transfers that end at or below the Short offset limit and plan
  int planned = 0;
  int refused = 0;
  for (int i = 0; i < kTransfers; ++i) {
    const std::uint16_t tile = generate.tile();
    const std::uint32_t tile_address = generate.tile_address();
    const std::uint32_t host_offset = generate.host_offset();
    const std::uint32_t bytes = generate.bytes();
    const std::uint32_t dummy = generate.dummy_tile_address();
    const bool xreq = generate.one_in(2);
    SCOPED_TRACE(testing::Message() << "transfer " << i << ": tile " << tile << ", tile address 0x"
                                    << std::hex << tile_address << ", host offset 0x"
                                    << host_offset << ", 0x" << bytes << " bytes");

    const auto to_tile = plan_host_to_tile(tile, tile_address, host_offset, bytes);
    ASSERT_NO_FATAL_FAILURE(expect_append_matches(kHeldChunks, to_tile, [&](auto& chunks) {
      return plan_host_to_tile(chunks, tile, tile_address, host_offset, bytes);
    }));
    const auto to_host = plan_tile_to_host(tile, tile_address, host_offset, bytes);
    ASSERT_NO_FATAL_FAILURE(expect_append_matches(kHeldChunks, to_host, [&](auto& chunks) {
      return plan_tile_to_host(chunks, tile, tile_address, host_offset, bytes);
    }));
    const auto words = tile_to_host_packet_words(tile, tile_address, host_offset, bytes, dummy, xreq);
    ASSERT_NO_FATAL_FAILURE(expect_append_matches(kHeldWords, words, [&](auto& list) {
      return tile_to_host_packet_words(list, tile, tile_address, host_offset, bytes, dummy, xreq);
    }));

    const auto checked = check_tile_to_host_plan(tile, tile_address, host_offset, bytes);
    ASSERT_EQ(checked.has_value(), to_host.has_value());
    if (to_host) {
      ++planned;
      checked_fast += std::uint64_t{host_offset} + bytes <= 0x20000000;
      EXPECT_EQ(host_transfer_chunk_count(host_offset, bytes, TILE_TO_HOST_LONG_MAX_BYTES),
                to_host->size());
    } else {
      ++refused;
      EXPECT_EQ(checked.error(), to_host.error());
    }
  }
  // Plans and refusals both, and plans decided either way by the check.
  EXPECT_GT(planned, kTransfers / 10);
  EXPECT_GT(refused, kTransfers / 10);
  EXPECT_GT(checked_fast, kTransfers / 20);
  EXPECT_GT(planned - checked_fast, kTransfers / 50);
}

// A reused vector with room for the plan is not grown, and keeps its memory.
TEST(TransferPlanAppend, AppendingToAReusedVectorKeepsItsMemory) {
  std::vector<HostTransferChunk> chunks;
  ASSERT_TRUE(plan_tile_to_host(chunks, 63, 0x53000, 64, 1u << 20));
  const HostTransferChunk* data = chunks.data();
  const std::size_t capacity = chunks.capacity();
  for (const std::uint32_t bytes : {4096u, 1u << 20, 64u}) {
    chunks.clear();
    ASSERT_TRUE(plan_tile_to_host(chunks, 63, 0x53000, 64, bytes));
    EXPECT_EQ(chunks, *plan_tile_to_host(63, 0x53000, 64, bytes));
    EXPECT_EQ(chunks.data(), data);
    EXPECT_EQ(chunks.capacity(), capacity);
  }
}

}  // namespace
}  // namespace korvo_exchange
