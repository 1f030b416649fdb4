#include "host_request.hpp"

#include "korvo_exchange/encoding/instructions.hpp"
#include "program_words.hpp"

namespace korvo_exchange::detail {

namespace {
// The control pair 1, 0 goes first; the request header sits two pairs later, at byte 16.
constexpr std::uint64_t CONTROL_PAIR = 0;
constexpr std::uint64_t REQUEST_PAIR = 2;
// The two sends are words 6 and 7 of the program.
constexpr std::uint32_t CONTROL_SEND_WORD = 6;
constexpr std::uint32_t REQUEST_SEND_WORD = 7;
}  // namespace

std::expected<std::vector<std::uint32_t>, ProgramRefusal> host_request_instructions(
    std::uint32_t packet_address, std::uint32_t request_words) {
  const auto control_send = at_step(send_packet_pair(packet_address, CONTROL_PAIR),
                                    CONTROL_SEND_STEP, CONTROL_SEND_WORD);
  if (!control_send) {
    return std::unexpected(control_send.error());
  }
  const auto request_send = at_step(send_packet_pair(packet_address, REQUEST_PAIR),
                                    REQUEST_SEND_STEP, REQUEST_SEND_WORD);
  if (!request_send) {
    return std::unexpected(request_send.error());
  }
  // Three special loads of two words and four single words, and room for the words the
  // programs add after them (at most four), so the words are allocated once.
  constexpr std::size_t REQUEST_WORDS = 3 * 2 + 4;
  constexpr std::size_t ADDED_WORDS = 4;
  std::vector<std::uint32_t> words;
  words.reserve(REQUEST_WORDS + ADDED_WORDS);
  append_special_load(words, HOST_MUX_SPECIAL_REGISTER, HOST_MUX_BASE);
  words.push_back(COORDINATOR_START_WORD);
  append_special_load(words, REQUEST_WORDS_SPECIAL_REGISTER, request_words);
  words.push_back(*control_send);
  words.push_back(*request_send);
  words.push_back(SENDS_DONE_WORD);
  append_special_load(words, HOST_MUX_SPECIAL_REGISTER, HOST_MUX_CLOSE);
  return words;
}

std::vector<std::uint32_t> host_request_packet_words(const HostPacketHeader& request) {
  return {1, 0, 0, 0, request.word0, request.word1};
}

}  // namespace korvo_exchange::detail
