#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "korvo_sim/model/exchange_log.hpp"

namespace korvo_hostx {

// One thing the host side took in: a host packet, a control or xreq pair, or the command word a
// command read sent on; `index` points into the log's vector of that kind.
struct ExchangeEvent {
  enum class Kind : std::uint8_t { Packet, ControlPair, CommandWord };

  Kind kind = Kind::Packet;
  std::size_t index = 0;
  korvo_sim::ExchangeSite site{};
};

// The log's three kinds of record merged in the order the model took them in: by program run,
// then by the send that carried them.
[[nodiscard]] std::vector<ExchangeEvent> exchange_events(const korvo_sim::ExchangeLog& log);

}  // namespace korvo_hostx
