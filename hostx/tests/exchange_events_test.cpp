/*
 * Checks that exchange_events merges a log's three lists into one sequence ordered by run and then
 * by instruction, each event keeping its index in its own list.
 */
#include "exchange_events.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace korvo_hostx {
namespace {

using Kind = ExchangeEvent::Kind;

// The tile just repeats the run number.
korvo_sim::ExchangeSite at(std::size_t run, std::size_t instruction) {
  return {.run = run, .tile = static_cast<std::uint32_t>(run), .instruction = instruction};
}

TEST(ExchangeEvents, MergesTheLogInTheOrderOfRunsAndSends) {
  korvo_sim::ExchangeLog log;
  log.packets = {{.site = at(0, 6)}, {.site = at(1, 12)}, {.site = at(1, 15)}, {.site = at(2, 6)}};
  log.control_pairs = {{.site = at(0, 5), .value = 1}, {.site = at(1, 3), .value = 2}};
  log.command_words = {{.site = at(0, 12), .value = 7}, {.site = at(2, 12), .value = 7}};
  struct Expected {
    Kind kind;
    std::size_t index;
  };
  // Run 0 sends at 5, 6 and 12, so its pair, packet and command word come first; run 1 follows
  // with 3, 12 and 15.
  const std::vector<Expected> expected = {
      {Kind::ControlPair, 0}, {Kind::Packet, 0}, {Kind::CommandWord, 0}, {Kind::ControlPair, 1},
      {Kind::Packet, 1},      {Kind::Packet, 2}, {Kind::Packet, 3},      {Kind::CommandWord, 1}};
  const std::vector<ExchangeEvent> events = exchange_events(log);
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, expected[i].kind) << "event " << i;
    EXPECT_EQ(events[i].index, expected[i].index) << "event " << i;
  }
  // Event 4 is packet 1, so its site must be that packet's.
  EXPECT_EQ(events[4].site, at(1, 12));
}

TEST(ExchangeEvents, AnEmptyLogHasNoEvents) {
  EXPECT_TRUE(exchange_events({}).empty());
}

}  // namespace
}  // namespace korvo_hostx
