/*
 * Merges the three record vectors of an exchange log into one sequence, by program run and then by
 * instruction. Each round offers the front record of every vector that has some left, takes the
 * earliest and moves that vector's cursor on.
 */
#include "exchange_events.hpp"

#include <tuple>

namespace korvo_hostx {
namespace {

// The tile takes no part, so two sites that differ only there compare as equal.
bool before(const korvo_sim::ExchangeSite& a, const korvo_sim::ExchangeSite& b) {
  return std::tie(a.run, a.instruction) < std::tie(b.run, b.instruction);
}

}  // namespace

std::vector<ExchangeEvent> exchange_events(const korvo_sim::ExchangeLog& log) {
  using Kind = ExchangeEvent::Kind;
  std::vector<ExchangeEvent> events;
  events.reserve(log.packets.size() + log.control_pairs.size() + log.command_words.size());
  // Each vector is already in the model's order: a three-way merge keeps that order.
  std::size_t packet = 0;
  std::size_t pair = 0;
  std::size_t word = 0;
  while (packet < log.packets.size() || pair < log.control_pairs.size() ||
         word < log.command_words.size()) {
    ExchangeEvent next{.kind = Kind::Packet};
    bool found = false;
    const auto offer = [&](Kind kind, std::size_t index, const korvo_sim::ExchangeSite& site) {
      // Strictly before, so on a tie the earlier offer stays: with a packet and a control pair
      // both at run 0, instruction 5, the packet comes out first and the pair in a later round.
      if (!found || before(site, next.site)) {
        next = {.kind = kind, .index = index, .site = site};
        found = true;
      }
    };
    if (packet < log.packets.size()) {
      offer(Kind::Packet, packet, log.packets[packet].site);
    }
    if (pair < log.control_pairs.size()) {
      offer(Kind::ControlPair, pair, log.control_pairs[pair].site);
    }
    if (word < log.command_words.size()) {
      offer(Kind::CommandWord, word, log.command_words[word].site);
    }
    switch (next.kind) {
      case Kind::Packet:
        ++packet;
        break;
      case Kind::ControlPair:
        ++pair;
        break;
      case Kind::CommandWord:
        ++word;
        break;
    }
    events.push_back(next);
  }
  return events;
}

}  // namespace korvo_hostx
