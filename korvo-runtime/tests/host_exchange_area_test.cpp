// The host exchange area: the layout's pages in index order, page-aligned, zeroed, with the
// command word at its place.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "layout_graphs.hpp"

namespace korvo_runtime {
namespace {

using namespace layout_test;

// The protocol of one 4096-byte tensor on tile 0 that is both input and output. The tests count on
// its three pages, of which page 2 is the command page. A failed build is only reported by EXPECT,
// since gtest's ASSERT macros cannot be used in a function that returns a value; the caller then
// gets a protocol without pages.
korvo_package::HostExchange paging_protocol() {
  const korvo_package::Binding payload = binding({region(0, 0x53000, 0, 4096)});
  const auto layout = build_host_layout(graph({payload}, {payload}));
  EXPECT_TRUE(layout) << layout.error();
  return layout ? layout->protocol : korvo_package::HostExchange{};
}

TEST(HostExchangeArea, HoldsTheLayoutsPagesZeroedAndPageAligned) {
  auto area = HostExchangeArea::create(paging_protocol());
  ASSERT_TRUE(area) << area.error();
  ASSERT_EQ(area->page_count(), 3u);
  ASSERT_EQ(area->bytes().size(), 3u * 4096);
  // Pages lie end to end, so an aligned first page means that each page is aligned.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(area->bytes().data()) % 4096, 0u);
  for (const std::byte b : area->bytes()) {
    ASSERT_EQ(b, std::byte{0});
  }
  for (std::uint32_t index = 0; index < 3; ++index) {
    const auto page = area->page(index);
    ASSERT_TRUE(page) << page.error();
    // Page 2, for instance, must start at byte 8192 of the area.
    EXPECT_EQ(page->data(), area->bytes().data() + index * 4096);
    EXPECT_EQ(page->size(), 4096u);
  }
  // Index 3 is the first past the three pages, so a bound that is off by one shows here; the
  // lookup goes through a const area.
  const auto past = std::as_const(*area).page(3);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), RuntimeError::fixed(HOST_PAGE_PAST_AREA));
}

TEST(HostExchangeArea, WritesTheCommandWordLeastSignificantByteFirstAtItsPlace) {
  korvo_package::HostExchange protocol = paging_protocol();
  // The first and the last offset at which a four-byte word fits in its page: 4092 + 4 = 4096.
  for (const std::uint64_t command_offset : {0u, 4092u}) {
    SCOPED_TRACE(command_offset);
    protocol.command_offset = command_offset;
    auto area = HostExchangeArea::create(protocol);
    ASSERT_TRUE(area) << area.error();
    ASSERT_TRUE(area->write_command_word(0x11223344));
    std::vector<std::byte> expected(3 * 4096, std::byte{0});
    // The word lies in page 2, so it starts at byte 8192 for offset 0 and at byte 12284 for offset
    // 4092. Comparing the whole area also shows that no other byte was touched.
    const std::size_t at = 2 * 4096 + command_offset;
    expected[at] = std::byte{0x44};
    expected[at + 1] = std::byte{0x33};
    expected[at + 2] = std::byte{0x22};
    expected[at + 3] = std::byte{0x11};
    EXPECT_EQ(std::vector<std::byte>(area->bytes().begin(), area->bytes().end()), expected);
    const auto word = area->read_command_word();
    ASSERT_TRUE(word) << word.error();
    EXPECT_EQ(*word, 0x11223344u);
  }
}

TEST(HostExchangeArea, MovesItsPagesAndLeavesNoneBehind) {
  auto area = HostExchangeArea::create(paging_protocol());
  ASSERT_TRUE(area) << area.error();
  ASSERT_TRUE(area->write_command_word(9));
  // Kept to show that a move hands over the same memory, so spans taken before it still point at
  // the pages.
  const std::byte* memory = area->bytes().data();
  HostExchangeArea moved = std::move(*area);
  EXPECT_EQ(moved.bytes().data(), memory);
  EXPECT_EQ(moved.read_command_word(), 9u);
  // A moved-from area has a defined state: it answers as an area without pages does, with errors
  // instead of stale addresses.
  EXPECT_TRUE(area->bytes().empty());
  EXPECT_EQ(area->page_count(), 0u);
  EXPECT_EQ(area->page(0).error(), RuntimeError::fixed(HOST_PAGE_PAST_AREA));
  EXPECT_EQ(area->read_command_word().error(), RuntimeError::fixed(HOST_AREA_WITHOUT_COMMAND_PAGE));
  *area = std::move(moved);
  EXPECT_EQ(area->bytes().data(), memory);
  EXPECT_TRUE(moved.bytes().empty());
}

TEST(HostExchangeArea, OfAProtocolWithoutPagesHasNoBytesAndNoCommandWord) {
  // Having no pages is no error in itself; only asking for a page or the command word is.
  auto area = HostExchangeArea::create(korvo_package::HostExchange{});
  ASSERT_TRUE(area) << area.error();
  EXPECT_TRUE(area->bytes().empty());
  EXPECT_EQ(area->page(0).error(), RuntimeError::fixed(HOST_PAGE_PAST_AREA));
  EXPECT_EQ(area->write_command_word(1).error(),
            RuntimeError::fixed(HOST_AREA_WITHOUT_COMMAND_PAGE));
  EXPECT_EQ(area->read_command_word().error(), RuntimeError::fixed(HOST_AREA_WITHOUT_COMMAND_PAGE));
}

TEST(HostExchangeArea, RefusesPagesItCannotLayEndToEndAndAMisplacedCommandWord) {
  const korvo_package::HostExchange good = paging_protocol();
  const struct {
    std::string name;
    void (*spoil)(korvo_package::HostExchange&);
    std::string_view message;
  } cases[] = {
      {"pages out of index order",
       [](korvo_package::HostExchange& p) { std::swap(p.pages[0], p.pages[1]); },
       HOST_PAGES_OUT_OF_ORDER},
      {"a page of 1024 bytes", [](korvo_package::HostExchange& p) { p.pages[1].size = 1024; },
       HOST_PAGES_OUT_OF_ORDER},
      {"a page index missing", [](korvo_package::HostExchange& p) { p.pages[2].index = 3; },
       HOST_PAGES_OUT_OF_ORDER},
      {"command page past the pages", [](korvo_package::HostExchange& p) { p.command_page = 3; },
       COMMAND_WORD_OUTSIDE_COMMAND_PAGE},
      {"command word crossing the page end",
       [](korvo_package::HostExchange& p) { p.command_offset = 4093; },
       COMMAND_WORD_OUTSIDE_COMMAND_PAGE},
      {"command offset that wraps",
       [](korvo_package::HostExchange& p) {
         // Adding the word's four bytes to this offset wraps around to 2, so a check that forms
         // the sum first would take the word to be inside the page.
         p.command_offset = std::numeric_limits<std::uint64_t>::max() - 1;
       },
       COMMAND_WORD_OUTSIDE_COMMAND_PAGE},
  };
  for (const auto& c : cases) {
    // Each case spoils a fresh copy, so the error can only come from that one change.
    korvo_package::HostExchange protocol = good;
    c.spoil(protocol);
    const auto area = HostExchangeArea::create(protocol);
    ASSERT_FALSE(area) << c.name;
    EXPECT_EQ(area.error(), RuntimeError::fixed(c.message)) << c.name << ": " << area.error();
  }
}

// A protocol of more pages than host offsets reach is refused before its memory is asked for;
// at the limit its command word is found in the last page.
TEST(HostExchangeArea, RefusesMorePagesThanHostOffsetsReach) {
  korvo_package::HostExchange protocol;
  // Builds the largest protocol that is accepted. Only the command word's offset is asked of it,
  // so the test never allocates an area of that size.
  for (std::uint32_t index = 0; index < MAX_HOST_AREA_PAGES; ++index) {
    protocol.pages.push_back({.index = index, .size = korvo_exchange::HOST_PAGE_BYTES});
  }
  protocol.command_page = MAX_HOST_AREA_PAGES - 1;
  const auto at_limit = HostExchangeArea::command_word_offset(protocol);
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(*at_limit,
            std::optional<std::size_t>((MAX_HOST_AREA_PAGES - 1) * korvo_exchange::HOST_PAGE_BYTES));
  protocol.pages.push_back(
      {.index = MAX_HOST_AREA_PAGES, .size = korvo_exchange::HOST_PAGE_BYTES});
  // The command page moves along to the added page, so the page count is the only thing wrong, and
  // both functions must report it with the same error.
  protocol.command_page = MAX_HOST_AREA_PAGES;
  EXPECT_EQ(HostExchangeArea::command_word_offset(protocol).error(),
            RuntimeError::fixed(HOST_AREA_PAST_HOST_OFFSETS));
  EXPECT_EQ(HostExchangeArea::create(protocol).error(),
            RuntimeError::fixed(HOST_AREA_PAST_HOST_OFFSETS));
}

}  // namespace
}  // namespace korvo_runtime
