#include "korvo_exchange/planning/transfer_plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "chunk_rule.hpp"
#include "transfer_generator.hpp"

namespace korvo_exchange {
namespace {

constexpr std::uint32_t kMax32 = 0xFFFFFFFF;

using test_support::expected_chunk_bytes;
using test_support::TransferGenerator;

enum class Direction { ToTile, ToHost };

struct Transfer {
  std::uint16_t tile;
  std::uint32_t tile_address;
  std::uint32_t host_offset;
  std::uint32_t bytes;

  std::uint64_t tile_end() const { return std::uint64_t{tile_address} + bytes; }
  std::uint64_t host_end() const { return std::uint64_t{host_offset} + bytes; }
};

// Checks every property that a plan returned without error has.
void expect_plan_properties(const Transfer& t, Direction direction,
                            const std::vector<HostTransferChunk>& chunks) {
  const bool to_tile = direction == Direction::ToTile;
  const std::uint32_t long_max = to_tile ? 1024 : 256;
  std::uint64_t tile_address = t.tile_address;
  std::uint64_t host_offset = t.host_offset;
  std::uint32_t remaining = t.bytes;
  for (const HostTransferChunk& chunk : chunks) {
    // Contiguous in tile and host memory.
    ASSERT_EQ(chunk.tile_address, tile_address);
    ASSERT_EQ(chunk.host_offset, host_offset);
    ASSERT_GE(chunk.bytes, 4u);
    ASSERT_LE(chunk.bytes, remaining);
    // Inside one host page.
    ASSERT_EQ(chunk.host_offset / HOST_PAGE_BYTES,
              (chunk.host_offset + std::uint64_t{chunk.bytes} - 1) / HOST_PAGE_BYTES);
    // A size class, within the direction's Long maximum.
    const auto size = host_packet_size(chunk.host_offset, chunk.bytes);
    ASSERT_TRUE(size.has_value()) << chunk.host_offset << ", " << chunk.bytes;
    if (*size == HostPacketSize::Long) {
      ASSERT_LE(chunk.bytes, long_max);
    }
    // The direction's header for this chunk.
    const auto header =
        to_tile ? host_to_tile_packet(t.tile, chunk.tile_address, chunk.host_offset, chunk.bytes)
                : tile_to_host_packet(t.tile, chunk.host_offset, chunk.bytes);
    ASSERT_TRUE(header.has_value()) << header.error().message();
    ASSERT_EQ(chunk.header, *header);
    // As large as the cutting rule makes it.
    ASSERT_EQ(chunk.bytes, expected_chunk_bytes(chunk.host_offset, remaining, long_max));
    tile_address += chunk.bytes;
    host_offset += chunk.bytes;
    remaining -= chunk.bytes;
  }
  ASSERT_EQ(remaining, 0u);
}

// Whether a transfer must fail, must succeed, or depends on where its Short chunks fall.
enum class Expect { Fail, Succeed, Either };

Expect expected_host_to_tile(const Transfer& t) {
  const bool entry =
      t.bytes != 0 && t.bytes % 4 == 0 && t.tile_address % 32 == 0 && t.host_offset % 4 == 0;
  if (!entry || t.tile > 2047 || t.tile_address < 0x50000 || t.tile_address >= 0x54000 ||
      t.tile_end() > kMax32 || t.host_end() > kMax32) {
    return Expect::Fail;
  }
  // From a host offset on the 32-byte grid every chunk but the last keeps the tile address on
  // it; a transfer that ends inside the window starts every chunk inside it.
  if (t.tile_end() <= 0x54000 && t.host_offset % 32 == 0 && t.host_end() <= 0x20000000) {
    return Expect::Succeed;
  }
  return Expect::Either;
}

Expect expected_tile_to_host(const Transfer& t) {
  const bool entry =
      t.bytes != 0 && t.bytes % 4 == 0 && t.tile_address % 4 == 0 && t.host_offset % 4 == 0;
  if (!entry || t.tile > 4095 || t.tile_end() > kMax32 || t.host_end() > kMax32) {
    return Expect::Fail;
  }
  // Below 0x20000000 every Short chunk has a header.
  return t.host_end() <= 0x20000000 ? Expect::Succeed : Expect::Either;
}

// What the sweep reached in one direction.
struct Tally {
  int planned = 0;
  int failed = 0;
  int required_successes = 0;
  int multi_page_plans = 0;
  int longest_chunks = 0;   // Long chunks of the direction's maximum
  int fallback_chunks = 0;  // 32-byte Short chunks with more to follow in the page
};

void check_plan(const Transfer& t, Direction direction,
                const std::expected<std::vector<HostTransferChunk>, ExchangeError>& plan,
                Expect expect, Tally& tally) {
  if (expect == Expect::Succeed) {
    ++tally.required_successes;
  }
  if (!plan) {
    ++tally.failed;
    ASSERT_NE(expect, Expect::Succeed);
    ASSERT_EQ(plan.error(), ExchangeError::host_packet());
    return;
  }
  ++tally.planned;
  ASSERT_NE(expect, Expect::Fail);
  ASSERT_NO_FATAL_FAILURE(expect_plan_properties(t, direction, *plan));
  const std::uint32_t long_max = direction == Direction::ToTile ? 1024 : 256;
  if (plan->front().host_offset / HOST_PAGE_BYTES != plan->back().host_offset / HOST_PAGE_BYTES) {
    ++tally.multi_page_plans;
  }
  for (std::size_t i = 0; i < plan->size(); ++i) {
    const HostTransferChunk& chunk = (*plan)[i];
    tally.longest_chunks += chunk.bytes == long_max ? 1 : 0;
    const bool more_in_page =
        i + 1 < plan->size() && (*plan)[i + 1].host_offset % HOST_PAGE_BYTES != 0;
    tally.fallback_chunks +=
        chunk.bytes == 32 && chunk.host_offset % 64 != 0 && more_in_page ? 1 : 0;
  }
}

// The packet words of a tile-to-host transfer: its plan's headers in order, the closing header,
// then 2, 0 when asked for.
void check_packet_words(const Transfer& t,
                        const std::expected<std::vector<HostTransferChunk>, ExchangeError>& plan,
                        std::uint32_t dummy_tile_address, bool include_xreq) {
  const auto words = tile_to_host_packet_words(t.tile, t.tile_address, t.host_offset, t.bytes,
                                               dummy_tile_address, include_xreq);
  const auto close = zero_byte_read_packet(t.tile, dummy_tile_address);
  if (!plan || !close) {
    ASSERT_FALSE(words.has_value());
    ASSERT_EQ(words.error(), ExchangeError::host_packet());
    return;
  }
  ASSERT_TRUE(words.has_value()) << words.error().message();
  std::vector<std::uint32_t> expected;
  for (const HostTransferChunk& chunk : *plan) {
    expected.push_back(chunk.header.word0);
    expected.push_back(chunk.header.word1);
  }
  expected.push_back(close->word0);
  expected.push_back(close->word1);
  if (include_xreq) {
    expected.push_back(2);
    expected.push_back(0);
  }
  ASSERT_EQ(*words, expected);
}

TEST(TransferPlanProperty, EveryPlanOfASeededSweepKeepsThePlanRules) {
  constexpr int kTransfers = 100000;
  TransferGenerator generate(0x6B6F72766F2D7470);
  Tally to_tile;
  Tally to_host;
  int word_lists = 0;
  for (int i = 0; i < kTransfers; ++i) {
    const Transfer t{generate.tile(), generate.tile_address(), generate.host_offset(),
                     generate.bytes()};
    SCOPED_TRACE(testing::Message()
                 << "transfer " << i << ": tile " << t.tile << ", tile address 0x" << std::hex
                 << t.tile_address << ", host offset 0x" << t.host_offset << ", 0x" << t.bytes
                 << " bytes");
    const auto host_to_tile = plan_host_to_tile(t.tile, t.tile_address, t.host_offset, t.bytes);
    ASSERT_NO_FATAL_FAILURE(
        check_plan(t, Direction::ToTile, host_to_tile, expected_host_to_tile(t), to_tile));
    const auto tile_to_host = plan_tile_to_host(t.tile, t.tile_address, t.host_offset, t.bytes);
    ASSERT_NO_FATAL_FAILURE(
        check_plan(t, Direction::ToHost, tile_to_host, expected_tile_to_host(t), to_host));
    if (generate.one_in(4)) {
      ++word_lists;
      ASSERT_NO_FATAL_FAILURE(
          check_packet_words(t, tile_to_host, generate.dummy_tile_address(), generate.one_in(2)));
    }
  }
  // The sweep must keep reaching plans and failures of both directions.
  for (const Tally* tally : {&to_tile, &to_host}) {
    EXPECT_GT(tally->planned, kTransfers / 20);
    EXPECT_GT(tally->failed, kTransfers / 20);
    EXPECT_GT(tally->required_successes, kTransfers / 50);
    EXPECT_GT(tally->multi_page_plans, kTransfers / 100);
    EXPECT_GT(tally->longest_chunks, kTransfers / 100);
    EXPECT_GT(tally->fallback_chunks, kTransfers / 100);
  }
  EXPECT_GT(word_lists, kTransfers / 5);
}

}  // namespace
}  // namespace korvo_exchange
