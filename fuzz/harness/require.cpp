/*
 * Turns a broken rule into a message on standard error and an abort, which the fuzzing engine and
 * a plain replay both see as a failure. The two error checks build on that and pin the kind first,
 * then the exact text.
 */
#include "require.hpp"

#include <cstdlib>
#include <iostream>

namespace korvo_fuzz {

using korvo_exchange::ExchangeError;

// Returns only if the rule holds, so callers may dereference a checked value on the next line.
void require(bool holds, std::string_view rule, std::source_location where) {
  if (holds) {
    return;
  }
  std::cerr << "rule violated: " << rule << " (" << where.file_name() << ':' << where.line()
            << ")\n";
  std::abort();
}

void require_host_packet_error(const ExchangeError& error, std::source_location where) {
  require(error.kind() == ExchangeError::Kind::HostPacket, "the error is HostPacket", where);
  require(error.message() == "host exchange address or length is not encodable",
          "the HostPacket message is exact", where);
}

void require_exchange_error(const ExchangeError& error, std::source_location where) {
  if (error.kind() == ExchangeError::Kind::HostPacket) {
    // Passing `where` on makes the report name the original caller, not this line.
    require_host_packet_error(error, where);
    return;
  }
  require(error.kind() == ExchangeError::Kind::Schedule, "the error is HostPacket or Schedule",
          where);
  require(error.schedule_operand() == "send instruction operand",
          "Schedule names the send instruction operand", where);
  require(error.message() == "exchange schedule is not encodable: send instruction operand",
          "the Schedule message is exact", where);
}

}  // namespace korvo_fuzz
