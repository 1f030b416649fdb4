#pragma once

#include <cstdint>

#include "korvo_exchange/encoding/host_packet.hpp"

// The tile instructions of the exchange programs, described once: the encoders, the
// disassembler and the exchange model all read this table.
namespace korvo_exchange {

// The bits that identify an instruction family, and their value in every word of it.
struct InstructionFamily {
  std::uint32_t mask = 0;
  std::uint32_t pattern = 0;

  [[nodiscard]] constexpr bool matches(std::uint32_t word) const {
    return (word & mask) == pattern;
  }
};

// An operand field: `width_mask` is its largest value, `shift` its lowest bit in the word.
struct InstructionField {
  unsigned shift = 0;
  std::uint32_t width_mask = 0;

  // The bits the field covers in a word.
  [[nodiscard]] constexpr std::uint32_t word_mask() const { return width_mask << shift; }
  [[nodiscard]] constexpr std::uint32_t read(std::uint32_t word) const {
    return (word >> shift) & width_mask;
  }
  // `value` shifted into place; bits beyond the field are dropped.
  [[nodiscard]] constexpr std::uint32_t place(std::uint32_t value) const {
    return (value << shift) & word_mask();
  }
};

// setzi_m: loads an immediate into an m register.
inline constexpr InstructionFamily SETZI_M{.mask = 0xFF000000, .pattern = 0x19000000};
inline constexpr InstructionField SETZI_M_REGISTER{.shift = 20, .width_mask = 0xF};
inline constexpr InstructionField SETZI_M_IMMEDIATE{.shift = 0, .width_mask = 0xFFFFF};

// put_special_from_m8: copies m8 into a special register. The pattern holds the source
// register, 8, in bits 15..12.
inline constexpr InstructionFamily PUT_SPECIAL_FROM_M8{.mask = 0xFFFFFF00, .pattern = 0x43808000};
inline constexpr InstructionField PUT_SPECIAL_REGISTER{.shift = 0, .width_mask = 0xFF};

inline constexpr InstructionFamily SANS{.mask = 0xFFFFFF00, .pattern = 0x40C00000};
inline constexpr InstructionField SANS_SELECTOR{.shift = 0, .width_mask = 0xFF};

// delay: waits a number of cycles.
inline constexpr InstructionFamily DELAY{.mask = 0xFFF80000, .pattern = 0x40A00000};
inline constexpr InstructionField DELAY_CYCLES{.shift = 0, .width_mask = 0x7FFFF};

// encode_send: sends count_minus_one + 1 words from tile word address base_word.
inline constexpr InstructionFamily SEND{.mask = 0xF8000000, .pattern = 0x78000000};
inline constexpr InstructionField SEND_COUNT_MINUS_ONE{.shift = 21, .width_mask = 0x3F};
inline constexpr InstructionField SEND_BASE_WORD{.shift = 3, .width_mask = 0x3FFFF};
inline constexpr InstructionField SEND_DIRECTION{.shift = 0, .width_mask = 0x7};

// The literal words the programs place without an encoder, named by where they stand. What
// the device does with them is the device's; the exchange model gives them no data effect.
// After the mux load of a program that sends the control pair or the xreq pair.
inline constexpr std::uint32_t COORDINATOR_START_WORD = 0x4180000F;
// After the last request or closing header is sent.
inline constexpr std::uint32_t SENDS_DONE_WORD = 0x41800000;
// After sans(1), at the start of a receiver or source program.
inline constexpr std::uint32_t SOURCE_START_WORD = 0x41800001;
// Before the command read waits for the command word.
inline constexpr std::uint32_t COMMAND_WAIT_WORD = 0x41800003;
// After the xreq pair, and after the closing header of a source.
inline constexpr std::uint32_t XREQ_DONE_WORD = 0x41800007;
// Ends every exchange program.
inline constexpr std::uint32_t EXCHANGE_PROGRAM_END = 0x43A00000;

// Every literal word; the last one ends every program.
inline constexpr std::uint32_t EXCHANGE_PROGRAM_FIXED_WORDS[] = {
    COORDINATOR_START_WORD, SENDS_DONE_WORD, SOURCE_START_WORD,
    COMMAND_WAIT_WORD,      XREQ_DONE_WORD,  EXCHANGE_PROGRAM_END};

// The operands the exchange programs use. m8 is the only m register they write.
inline constexpr std::uint8_t EXCHANGE_M_REGISTER = 8;
// Special register 0xA0 holds the host mux value; 0xA6 the number of words a request asks for.
inline constexpr std::uint8_t HOST_MUX_SPECIAL_REGISTER = 0xA0;
inline constexpr std::uint8_t REQUEST_WORDS_SPECIAL_REGISTER = 0xA6;
// The mux value that programs loading 0xA6 put back into 0xA0 near their end; the one loaded
// at the start is HOST_MUX_BASE or the tile's own `host_tile_mux`.
inline constexpr std::uint32_t HOST_MUX_CLOSE = 0x640;
// Every exchange send goes in this direction.
inline constexpr std::uint32_t EXCHANGE_SEND_DIRECTION = 3;
// The selector of the sans that starts a receiver or source program.
inline constexpr std::uint8_t EXCHANGE_SANS_SELECTOR = 1;

}  // namespace korvo_exchange
