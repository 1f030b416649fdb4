#pragma once

#include "fuzz_input.hpp"

namespace korvo_fuzz {

// One fuzzed call of an exchange operation each: operands drawn from the input, the result
// checked against the system's rules, the error against its exact variant and message.

// Header words, size class and address-length field.
void fuzz_validate_host_tile(FuzzInput& in);
void fuzz_host_tile_mux(FuzzInput& in);
void fuzz_host_route_words(FuzzInput& in);
void fuzz_host_packet_size(FuzzInput& in);
void fuzz_host_address_length(FuzzInput& in);
void fuzz_host_to_tile_packet(FuzzInput& in);
void fuzz_tile_to_host_packet(FuzzInput& in);
void fuzz_zero_byte_read_packet(FuzzInput& in);

// Planning.
void fuzz_plan_host_to_tile(FuzzInput& in);
void fuzz_plan_tile_to_host(FuzzInput& in);
void fuzz_tile_to_host_packet_words(FuzzInput& in);

// Instruction words.
void fuzz_setzi_m(FuzzInput& in);
void fuzz_put_special_from_m8(FuzzInput& in);
void fuzz_sans(FuzzInput& in);
void fuzz_delay(FuzzInput& in);
void fuzz_encode_send(FuzzInput& in);

// Programs.
void fuzz_command_read_program(FuzzInput& in);
void fuzz_host_to_tile_program(FuzzInput& in);
void fuzz_host_to_tile_coordinator_program(FuzzInput& in);
void fuzz_host_to_tile_receiver_program(FuzzInput& in);
void fuzz_tile_to_host_program(FuzzInput& in);
void fuzz_tile_to_host_coordinator_program(FuzzInput& in);
void fuzz_tile_to_host_source_program(FuzzInput& in);
void fuzz_tile_to_host_coordinator_instructions(FuzzInput& in);
void fuzz_tile_to_host_source_instructions(FuzzInput& in);

// Decoding.
void fuzz_decode_host_packet_header(FuzzInput& in);
void fuzz_disassemble_instruction(FuzzInput& in);
void fuzz_describe_program(FuzzInput& in);

}  // namespace korvo_fuzz
