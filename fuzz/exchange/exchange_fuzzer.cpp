// Fuzz target of the exchange library: each step of an input picks an operation (encoders,
// planners, program assemblers, decoders) and draws its operands, until the input runs out.

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "exchange_operations.hpp"

namespace {

using Operation = void (*)(korvo_fuzz::FuzzInput&);

constexpr Operation OPERATIONS[] = {
    korvo_fuzz::fuzz_validate_host_tile,
    korvo_fuzz::fuzz_host_tile_mux,
    korvo_fuzz::fuzz_host_route_words,
    korvo_fuzz::fuzz_host_packet_size,
    korvo_fuzz::fuzz_host_address_length,
    korvo_fuzz::fuzz_host_to_tile_packet,
    korvo_fuzz::fuzz_tile_to_host_packet,
    korvo_fuzz::fuzz_zero_byte_read_packet,
    korvo_fuzz::fuzz_plan_host_to_tile,
    korvo_fuzz::fuzz_plan_tile_to_host,
    korvo_fuzz::fuzz_tile_to_host_packet_words,
    korvo_fuzz::fuzz_setzi_m,
    korvo_fuzz::fuzz_put_special_from_m8,
    korvo_fuzz::fuzz_sans,
    korvo_fuzz::fuzz_delay,
    korvo_fuzz::fuzz_encode_send,
    korvo_fuzz::fuzz_command_read_program,
    korvo_fuzz::fuzz_host_to_tile_program,
    korvo_fuzz::fuzz_host_to_tile_coordinator_program,
    korvo_fuzz::fuzz_host_to_tile_receiver_program,
    korvo_fuzz::fuzz_tile_to_host_program,
    korvo_fuzz::fuzz_tile_to_host_coordinator_program,
    korvo_fuzz::fuzz_tile_to_host_source_program,
    korvo_fuzz::fuzz_tile_to_host_coordinator_instructions,
    korvo_fuzz::fuzz_tile_to_host_source_instructions,
    korvo_fuzz::fuzz_decode_host_packet_header,
    korvo_fuzz::fuzz_disassemble_instruction,
    korvo_fuzz::fuzz_describe_program,
};

// Few operations per input keep each input easy to minimise into a regression case.
constexpr int MAX_OPERATIONS_PER_INPUT = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvo_fuzz::FuzzInput in(data, size);
  for (int step = 0; step < MAX_OPERATIONS_PER_INPUT && !in.exhausted(); ++step) {
    OPERATIONS[in.below(std::size(OPERATIONS))](in);
  }
  return 0;
}
