/*
 * Lists a program with each instruction disassembled and each send resolved to what it sends:
 * words of the program's own packet image, or a range of tile memory. `describe_program` checks
 * the placement of the packet area first, because `classify` indexes the image by address and
 * relies on the checked end. The resulting description holds its own copies of the sent words, so
 * it can be rendered later without the program.
 */
#include "korvo_exchange/decoding/program_description.hpp"

#include <string>
#include <variant>

#include "../programs/program_words.hpp"
#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/hex_text.hpp"

namespace korvo_exchange {
namespace {

using detail::WORD_BYTES;

// Tile byte addresses are 32-bit: the packet area ends at 2^32 at the latest.
constexpr std::uint64_t ADDRESS_SPACE_END = std::uint64_t{1} << 32;

bool is_control_pair(std::uint32_t first, std::uint32_t second) {
  return (first == 1 || first == 2) && second == 0;
}

// `area_end` is the byte address just past the packet area, at most 2^32.
SentWords classify(const SendInstruction& send, const TileToHostProgram& program,
                   std::uint32_t packet_address, std::uint64_t area_end) {
  SentWords sent{.address = send.base_word * WORD_BYTES, .count = send.count_minus_one + 1};
  // A send reaches below 0x100000: its end cannot wrap.
  const std::uint64_t sent_end =
      std::uint64_t{sent.address} + WORD_BYTES * std::uint64_t{sent.count};
  // Only a send that lies wholly inside the packet area is resolved. One that starts before it or
  // runs past its end, even by a word, keeps its default kind and holds no packet words.
  if (sent.address < packet_address || sent_end > area_end) {
    return sent;
  }
  // With the packet area at 0x50000, a send from 0x50008 starts at packet word 2.
  const std::uint32_t first = (sent.address - packet_address) / WORD_BYTES;
  sent.first_packet_word = first;
  // Both iterators stay in range because `area_end` was computed from the size of `packet_words`,
  // and the send was just found to end no later.
  sent.packet_words.assign(program.packet_words.begin() + first,
                           program.packet_words.begin() + first + sent.count);
  sent.kind = SentWordsKind::PacketWords;
  // Headers and control pairs are both two words long, so any other count stays plain packet
  // words. The header reading is tried first and wins if both would fit.
  if (sent.count == 2) {
    const HostPacketHeader pair{.word0 = sent.packet_words[0], .word1 = sent.packet_words[1]};
    if (const auto header = decode_host_packet_header(pair)) {
      sent.kind = SentWordsKind::Header;
      sent.header = *header;
    } else if (is_control_pair(pair.word0, pair.word1)) {
      sent.kind = SentWordsKind::ControlPair;
    }
  }
  return sent;
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) {
    text.append(width - text.size(), ' ');
  }
  return text;
}

std::string sent_words_text(const SentWords& sent) {
  if (sent.kind == SentWordsKind::TileMemory) {
    // The printed end is the last byte sent, not the one after it: two words from 0x50000 give
    // 0x50000..0x50007.
    return "tile memory " + hex_text(sent.address) + ".." +
           hex_text(std::uint64_t{sent.address} + WORD_BYTES * std::uint64_t{sent.count} - 1);
  }
  // `classify` sets the index for each kind other than tile memory, so the fallback matters only
  // for a record built elsewhere.
  const std::uint32_t first = sent.first_packet_word.value_or(0);
  std::string text = sent.count == 1 ? "packet word " + std::to_string(first) + " ="
                                     : "packet words " + std::to_string(first) + ".." +
                                           std::to_string(first + sent.count - 1) + " =";
  for (const std::uint32_t word : sent.packet_words) {
    text += " " + hex_text(word);
  }
  if (sent.header) {
    text += ": " + host_packet_header_text(*sent.header);
  } else if (sent.kind == SentWordsKind::ControlPair) {
    text += sent.packet_words[0] == 2 ? ": xreq pair" : ": control pair";
  }
  return text;
}

}  // namespace

std::expected<ProgramDescription, ExchangeError> describe_program(const TileToHostProgram& program,
                                                                  std::uint32_t packet_address) {
  // An overflow in any of these steps leaves `area_end` empty. It is tested only after the packet
  // address, so a bad address is reported with its own error first.
  const auto words = checked_narrow<std::uint64_t>(program.packet_words.size());
  const auto area_bytes = words ? checked_mul(*words, std::uint64_t{WORD_BYTES}) : std::nullopt;
  const auto area_end =
      area_bytes ? checked_add(std::uint64_t{packet_address}, *area_bytes) : std::nullopt;
  if (auto valid = detail::validate_packet_address(packet_address); !valid) {
    return std::unexpected(valid.error().error());
  }
  // An end of exactly 2^32 is accepted: two words at 0xfffffff8 pass this test, three do not. With
  // no packet words the area is empty, and each send then counts as tile memory.
  if (!area_end || *area_end > ADDRESS_SPACE_END) {
    return std::unexpected(ExchangeError::host_packet());
  }
  ProgramDescription description{.packet_address = packet_address};
  description.lines.reserve(program.instructions.size());
  for (const std::uint32_t word : program.instructions) {
    ProgramLine line{.instruction = disassemble_instruction(word)};
    if (const auto* send = std::get_if<SendInstruction>(&line.instruction.operands)) {
      line.sent = classify(*send, program, packet_address, *area_end);
    }
    description.lines.push_back(std::move(line));
  }
  return description;
}

std::string program_description_text(const ProgramDescription& description) {
  const std::size_t lines = description.lines.size();
  // The width of the largest index, so 11 lines need two columns. An empty program is handled
  // apart because `lines - 1` would wrap.
  const std::size_t index_width = std::to_string(lines == 0 ? 0 : lines - 1).size();
  // "0x" and eight digits; what a send sends stands under the instruction's text.
  constexpr std::size_t word_width = 10;
  const std::string under_text(index_width + 2 + word_width + 2, ' ');
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    const ProgramLine& line = description.lines[i];
    // Lines are numbered from 0 while `ProgramRefusal` counts from 1, so its instruction 7 stands
    // at index 6 here.
    const std::string index = std::to_string(i);
    text += std::string(index_width - index.size(), ' ') + index + "  " +
            padded(hex_text(line.instruction.word), word_width) + "  " + line.instruction.text +
            "\n";
    if (line.sent) {
      text += under_text + sent_words_text(*line.sent) + "\n";
    }
  }
  return text;
}

}  // namespace korvo_exchange
