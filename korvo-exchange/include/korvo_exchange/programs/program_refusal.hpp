#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "korvo_exchange/error.hpp"
#include "korvo_exchange/refusal.hpp"

namespace korvo_exchange {

// Where an exchange assembler refused: the step it was at, the instruction word it was building
// (numbered from 1; 0 when it had not begun the words), and why.
struct ProgramRefusal {
  Refusal refusal;
  std::string_view step{};  // static text, e.g. "the send of the request header"
  std::uint64_t instruction = 0;

  // The error that the assembler returns.
  [[nodiscard]] constexpr ExchangeError error() const { return refusal.error(); }
  // e.g. "instruction 7, the send of the request header: a send from tile address 0x100000 ..."
  [[nodiscard]] std::string text() const;

  friend constexpr bool operator==(const ProgramRefusal&, const ProgramRefusal&) = default;
};

// The steps that the assemblers name.
inline constexpr std::string_view PLAN_STEP = "the transfer's plan";
inline constexpr std::string_view SINGLE_CHUNK_STEP = "the transfer's single chunk";
inline constexpr std::string_view PACKET_AREA_STEP = "the packet area";
inline constexpr std::string_view REQUEST_HEADER_STEP = "the request header";
inline constexpr std::string_view HOST_MUX_STEP = "the host mux value of the tile";
inline constexpr std::string_view CLOSING_HEADER_STEP = "the closing header";
inline constexpr std::string_view CONTROL_SEND_STEP = "the send of the control pair";
inline constexpr std::string_view REQUEST_SEND_STEP = "the send of the request header";
inline constexpr std::string_view COMMAND_SEND_STEP = "the send of the command word";
inline constexpr std::string_view XREQ_SEND_STEP = "the send of the xreq pair";
inline constexpr std::string_view CHUNK_HEADER_SEND_STEP = "the send of a chunk's header";
inline constexpr std::string_view CHUNK_DATA_SEND_STEP = "the send of a chunk's data";
inline constexpr std::string_view CLOSING_SEND_STEP = "the send of the closing header";
inline constexpr std::string_view CHUNK_LIST_STEP = "the chunks";

}  // namespace korvo_exchange
