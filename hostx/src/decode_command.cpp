/*
 * Turns exchange words given on the command line into one line of text per instruction or header
 * pair. The operands are all parsed to numbers first, then walked in order, with a header
 * consuming two words. Any failure replaces the whole output, including lines already built.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "commands.hpp"
#include "korvo_exchange/decoding/host_packet_header.hpp"
#include "korvo_exchange/decoding/instruction.hpp"
#include "korvo_exchange/hex_text.hpp"
#include "numbers.hpp"

namespace korvo_hostx {
namespace {

using korvo_exchange::hex_text;

// Header words have bit 31 set and instruction words have it clear, so a dump needs no marks
// to tell them apart.
constexpr std::uint32_t HEADER_BIT = 0x80000000;
// Room for a header pair before the description.
constexpr std::size_t WORDS_COLUMN = 23;

std::string line(std::string words, const std::string& description) {
  // At least two spaces follow the words: a 10-character word is padded to 23, and a 21-character
  // pair also ends at 23.
  words.resize(std::max(words.size() + 2, WORDS_COLUMN), ' ');
  return words + description + "\n";
}

}  // namespace

CommandResult run_decode(std::span<const std::string_view> args) {
  // The empty syntax accepts no options or flags, so an argument that starts with "--" is refused.
  const auto arguments = parse_arguments("decode", args, {});
  if (!arguments) {
    return std::unexpected(arguments.error());
  }
  if (arguments->operands.empty()) {
    return bad_input("decode: give one or more words, e.g. decode 0xcc000200 0x1 0x782a02c3");
  }
  std::vector<std::uint32_t> words;
  for (const std::string& operand : arguments->operands) {
    const auto word = parse_number_for<std::uint32_t>("decode", operand);
    if (!word) {
      return std::unexpected(word.error());
    }
    words.push_back(*word);
  }

  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint32_t word = words[i];
    if ((word & HEADER_BIT) == 0) {
      out += line(hex_text(word), korvo_exchange::disassemble_instruction(word).text);
      continue;
    }
    if (i + 1 == words.size()) {
      return bad_input("decode: header word " + hex_text(word) + " needs its second word after it");
    }
    // The second word is taken without looking at its top bit, because its place after a header
    // decides its role. The increment also keeps the loop from decoding it again.
    const korvo_exchange::HostPacketHeader header{.word0 = word, .word1 = words[++i]};
    const std::string pair = hex_text(header.word0) + " " + hex_text(header.word1);
    const auto decoded = korvo_exchange::reasoned::decode_host_packet_header(header);
    if (!decoded) {
      return system_failure("decode: " + pair + ": " + decoded.error().error().message(),
                            {"no header: " + decoded.error().reason()});
    }
    out += line(pair, korvo_exchange::host_packet_header_text(*decoded));
  }
  return out;
}

}  // namespace korvo_hostx
