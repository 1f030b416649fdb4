#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "korvo_exchange/decoding/host_packet_header.hpp"

namespace korvo_sim {

// Which program run of the model something happened in, and at which instruction.
struct ExchangeSite {
  std::size_t run = 0;          // counts the programs the model ran, from 0
  std::uint32_t tile = 0;       // the tile that ran it
  std::size_t instruction = 0;  // the send that carried it

  friend bool operator==(const ExchangeSite&, const ExchangeSite&) = default;
};

// A host packet the host side took in: a request, a tile-to-host packet or a zero-byte read.
struct ExchangedPacket {
  ExchangeSite site{};
  korvo_exchange::DecodedHostPacketHeader header{};

  friend bool operator==(const ExchangedPacket&, const ExchangedPacket&) = default;
};

// The control pair 1, 0 or the xreq pair 2, 0.
struct ControlPair {
  ExchangeSite site{};
  std::uint32_t value = 0;  // 1 or 2

  friend bool operator==(const ControlPair&, const ControlPair&) = default;
};

// The word a command read sends on after its delay.
struct ForwardedCommandWord {
  ExchangeSite site{};
  std::uint32_t address = 0;  // tile address it was sent from
  std::uint32_t value = 0;

  friend bool operator==(const ForwardedCommandWord&, const ForwardedCommandWord&) = default;
};

// Everything the host side took in, in the order the model ran it.
struct ExchangeLog {
  std::vector<ExchangedPacket> packets{};
  std::vector<ControlPair> control_pairs{};
  std::vector<ForwardedCommandWord> command_words{};

  friend bool operator==(const ExchangeLog&, const ExchangeLog&) = default;
};

}  // namespace korvo_sim
