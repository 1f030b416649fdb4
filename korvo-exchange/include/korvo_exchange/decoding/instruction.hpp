#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "korvo_exchange/encoding/instruction_set.hpp"

namespace korvo_exchange {

// The operands of each tile instruction the exchange programs use, as their encoders take
// them. Every word of a family decodes; the encoders give back the same word for operands
// inside the fields: `setzi_m` register 0 to 15 and immediate below 0x100000, `delay` cycles
// below 0x80000, `encode_send` operands up to its limits.
struct SetziInstruction {
  std::uint8_t reg = 0;
  std::uint32_t immediate = 0;

  friend constexpr bool operator==(const SetziInstruction&, const SetziInstruction&) = default;
};

struct PutSpecialInstruction {
  std::uint8_t special_register = 0;

  friend constexpr bool operator==(const PutSpecialInstruction&,
                                   const PutSpecialInstruction&) = default;
};

struct SendInstruction {
  std::uint32_t count_minus_one = 0;
  std::uint32_t direction = 0;
  std::uint32_t base_word = 0;

  friend constexpr bool operator==(const SendInstruction&, const SendInstruction&) = default;
};

struct SansInstruction {
  std::uint8_t selector = 0;

  friend constexpr bool operator==(const SansInstruction&, const SansInstruction&) = default;
};

struct DelayInstruction {
  std::uint32_t cycles = 0;

  friend constexpr bool operator==(const DelayInstruction&, const DelayInstruction&) = default;
};

// One of the literal words the exchange programs place without an encoder.
struct FixedInstruction {
  std::uint32_t word = 0;

  friend constexpr bool operator==(const FixedInstruction&, const FixedInstruction&) = default;
};

// A word that is none of the above.
struct RawWord {
  std::uint32_t word = 0;

  friend constexpr bool operator==(const RawWord&, const RawWord&) = default;
};

using TileInstruction = std::variant<SetziInstruction, PutSpecialInstruction, SendInstruction,
                                     SansInstruction, DelayInstruction, FixedInstruction, RawWord>;

struct DisassembledInstruction {
  std::uint32_t word = 0;
  // "setzi", "put", "send", "sans", "delay", "fixed", "end" or ".word".
  std::string_view mnemonic{};
  TileInstruction operands{};
  // e.g. "setzi m8, 0x600", "send 2 words from 0x50160 (dir 3)", ".word 0x12345678".
  std::string text{};

  friend bool operator==(const DisassembledInstruction&, const DisassembledInstruction&) = default;
};

// The operands of `word`, read with the fields of the instruction table. Never fails: a word
// outside the known families and literal words comes back as a `RawWord`.
[[nodiscard]] TileInstruction decode_instruction(std::uint32_t word);

// `decode_instruction` with a mnemonic and a line of text. Never fails.
[[nodiscard]] DisassembledInstruction disassemble_instruction(std::uint32_t word);

}  // namespace korvo_exchange
