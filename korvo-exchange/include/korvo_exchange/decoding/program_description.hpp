#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "korvo_exchange/decoding/host_packet_header.hpp"
#include "korvo_exchange/decoding/instruction.hpp"
#include "korvo_exchange/error.hpp"
#include "korvo_exchange/programs/tile_program.hpp"

namespace korvo_exchange {

// What the words of one send are.
enum class SentWordsKind : std::uint8_t {
  Header,       // two packet words that decode as a host packet header
  ControlPair,  // the packet words 1, 0 or the xreq pair 2, 0
  PacketWords,  // other words of the packet area
  TileMemory,   // words that do not lie wholly in the packet area, such as a chunk's data
};

struct SentWords {
  SentWordsKind kind = SentWordsKind::TileMemory;
  std::uint32_t address = 0;  // tile byte address of the first word sent
  std::uint32_t count = 0;    // words sent
  // Where the words lie in the packet area, and what they are; empty for `TileMemory`.
  std::optional<std::uint32_t> first_packet_word{};
  std::vector<std::uint32_t> packet_words{};
  std::optional<DecodedHostPacketHeader> header{};

  friend bool operator==(const SentWords&, const SentWords&) = default;
};

struct ProgramLine {
  DisassembledInstruction instruction{};
  std::optional<SentWords> sent{};  // for a send

  friend bool operator==(const ProgramLine&, const ProgramLine&) = default;
};

struct ProgramDescription {
  std::uint32_t packet_address = 0;
  std::vector<ProgramLine> lines{};

  friend bool operator==(const ProgramDescription&, const ProgramDescription&) = default;
};

// The instruction listing of `program`, whose packet words lie from `packet_address` on, each
// send annotated with the words it sends. Fails with `HostPacket` when `packet_address` is not
// a multiple of 8 or the packet area does not end below 2^32.
[[nodiscard]] std::expected<ProgramDescription, ExchangeError> describe_program(
    const TileToHostProgram& program, std::uint32_t packet_address);

// The listing as text: one line per instruction, and under each send a line saying what it
// sends.
[[nodiscard]] std::string program_description_text(const ProgramDescription& description);

}  // namespace korvo_exchange
