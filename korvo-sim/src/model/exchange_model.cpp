#include "korvo_sim/model/exchange_model.hpp"

#include <array>
#include <bit>
#include <bitset>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/decoding/instruction.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/encoding/instruction_set.hpp"
#include "korvo_exchange/hex_text.hpp"
#include "model/host_side.hpp"

namespace korvo_sim {
namespace {

namespace kx = korvo_exchange;

// Words lie in tile memory and in the area in the host's byte order, which is the device's.
static_assert(std::endian::native == std::endian::little);

constexpr std::uint32_t WORD_BYTES = 4;
constexpr std::size_t M_REGISTERS = 16;
constexpr std::size_t SPECIAL_REGISTERS = 256;

// Two families overlap when some word has the pattern of both.
constexpr bool overlap(kx::InstructionFamily a, kx::InstructionFamily b) {
  return ((a.pattern ^ b.pattern) & a.mask & b.mask) == 0;
}
static_assert(!overlap(kx::SEND, kx::SETZI_M) && !overlap(kx::SEND, kx::PUT_SPECIAL_FROM_M8) &&
              !overlap(kx::SEND, kx::SANS) && !overlap(kx::SEND, kx::DELAY));

// Special registers read as nothing until loaded; only `loaded` is set up per program.
struct Registers {
  std::array<std::uint32_t, M_REGISTERS> m{};
  std::array<std::uint32_t, SPECIAL_REGISTERS> special;
  std::bitset<SPECIAL_REGISTERS> loaded{};

  void load_special(std::size_t reg, std::uint32_t value) {
    special[reg] = value;
    loaded.set(reg);
  }
  [[nodiscard]] std::optional<std::uint32_t> special_register(std::size_t reg) const {
    return loaded.test(reg) ? std::optional(special[reg]) : std::nullopt;
  }
};

}  // namespace

void ExchangeModel::restart(std::span<std::byte> area, ExchangeLog log) {
  memory_.clear();
  log_ = std::move(log);
  use_area(area);
}

void ExchangeModel::use_area(std::span<std::byte> area) {
  area_ = area;
  log_.packets.clear();
  log_.control_pairs.clear();
  log_.command_words.clear();
  area_writes_.clear();
  attach_order_.clear();
  attached_.clear();
  pages_attached_ = false;
  runs_ = 0;
}

void ExchangeModel::attach_pages(std::span<const std::uint32_t> order) {
  attach_order_.assign(order.begin(), order.end());
  attached_.assign((area_.size() + kx::HOST_PAGE_BYTES - 1) / kx::HOST_PAGE_BYTES, 0);
  for (const std::uint32_t page : order) {
    if (page < attached_.size()) {
      attached_[page] = 1;
    }
  }
  pages_attached_ = true;
}

std::expected<void, ModelError> ExchangeModel::run_program(std::uint32_t tile,
                                                           const kx::TileToHostProgram& program,
                                                           std::uint32_t packet_address) {
  const std::size_t run = runs_++;
  const auto fail = [&](std::size_t index, std::string expected) {
    const std::uint32_t word =
        index < program.instructions.size() ? program.instructions[index] : 0;
    return std::unexpected(ModelError{tile, index, word, std::move(expected)});
  };

  const std::span<const std::byte> packet_bytes = std::as_bytes(std::span(program.packet_words));
  if (!memory_.write(tile, packet_address, packet_bytes)) {
    return fail(0, "a packet area of " + std::to_string(packet_bytes.size()) + " bytes at " +
                       kx::hex_text(packet_address) + " inside the memory of a tile 0 to 4095");
  }

  Registers registers;
  detail::HostStream stream(area_, memory_, log_, area_writes_, run, tile, prepare_reads_,
                            pages_attached_ ? &attached_ : nullptr);
  bool after_delay = false;
  // Filled by each read before it is sent.
  std::array<std::uint32_t, kx::SEND_COUNT_MINUS_ONE.width_mask + 1> sent;
  // A span, so that the words' place is read once rather than after every send.
  const std::span<const std::uint32_t> instructions = program.instructions;
  for (std::size_t index = 0; index < instructions.size(); ++index) {
    const std::uint32_t word = instructions[index];
    // Sends, nearly every word of a program, are read straight from the instruction table's
    // fields: decode_instruction gives the same operands, as no family it tries first
    // overlaps the sends.
    if (kx::SEND.matches(word)) {
      const kx::SendInstruction send{.count_minus_one = kx::SEND_COUNT_MINUS_ONE.read(word),
                                     .direction = kx::SEND_DIRECTION.read(word),
                                     .base_word = kx::SEND_BASE_WORD.read(word)};
      if (send.direction != kx::EXCHANGE_SEND_DIRECTION) {
        return fail(index, "a send in direction 3, towards the host, found direction " +
                               std::to_string(send.direction));
      }
      const std::uint32_t address = send.base_word * WORD_BYTES;
      const std::size_t count = std::size_t{send.count_minus_one} + 1;
      // Read in place where the words lie in one block, as they do but across a block's end.
      auto bytes = memory_.block_view(tile, address, count * WORD_BYTES);
      if (!bytes) {
        const auto gathered = std::as_writable_bytes(std::span(sent.data(), count));
        if (!memory_.read(tile, address, gathered)) {
          return fail(index, "a send inside tile memory, found " + std::to_string(count) +
                                 " words from " + kx::hex_text(address));
        }
        bytes = gathered;
      }
      bool consumed_delay = false;
      const auto taken = stream.take(
          detail::TileSend{.instruction = index,
                           .address = address,
                           .bytes = *bytes,
                           .request_words =
                               registers.special_register(kx::REQUEST_WORDS_SPECIAL_REGISTER),
                           .after_delay = after_delay},
          consumed_delay);
      if (!taken) {
        return fail(index, taken.error());
      }
      after_delay = after_delay && !consumed_delay;
      continue;
    }
    const kx::TileInstruction instruction = kx::decode_instruction(word);
    if (const auto* setzi = std::get_if<kx::SetziInstruction>(&instruction)) {
      registers.m[setzi->reg] = setzi->immediate;
    } else if (const auto* put = std::get_if<kx::PutSpecialInstruction>(&instruction)) {
      registers.load_special(put->special_register, registers.m[kx::EXCHANGE_M_REGISTER]);
    } else if (std::holds_alternative<kx::DelayInstruction>(instruction)) {
      after_delay = true;
    } else if (const auto* raw = std::get_if<kx::RawWord>(&instruction)) {
      return fail(index,
                  "a word of the exchange instruction set, found " + kx::hex_text(raw->word));
    }
    // sans and the literal words have no data effect.
  }
  if (const auto finished = stream.finish(); !finished) {
    const std::size_t last = program.instructions.empty() ? 0 : program.instructions.size() - 1;
    return fail(last, finished.error());
  }
  return {};
}

}  // namespace korvo_sim
