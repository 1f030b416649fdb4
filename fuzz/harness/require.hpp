#pragma once

#include <source_location>
#include <string_view>

#include "korvo_exchange/error.hpp"

namespace korvo_fuzz {

// Ends the run with a report when a rule of the system does not hold, so that the fuzzer keeps
// the input as a finding and a replay of it fails.
void require(bool holds, std::string_view rule,
             std::source_location where = std::source_location::current());

// The failure of a header encoder or planner: `HostPacket` with its exact message.
void require_host_packet_error(const korvo_exchange::ExchangeError& error,
                               std::source_location where = std::source_location::current());

// The failure of an instruction encoder or program assembler: `HostPacket`, or `Schedule`
// naming the send instruction operand, each with its exact message.
void require_exchange_error(const korvo_exchange::ExchangeError& error,
                            std::source_location where = std::source_location::current());

}  // namespace korvo_fuzz
