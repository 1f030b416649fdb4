#pragma once

// The exchange library: errors, host packet headers, transfer planning, tile instruction words,
// the exchange program assemblers, and the decoders that read headers and programs back.

#include "korvo_exchange/checked.hpp"
#include "korvo_exchange/echo_text.hpp"
#include "korvo_exchange/decoding/host_packet_header.hpp"
#include "korvo_exchange/decoding/instruction.hpp"
#include "korvo_exchange/decoding/program_description.hpp"
#include "korvo_exchange/encoding/host_packet.hpp"
#include "korvo_exchange/encoding/instructions.hpp"
#include "korvo_exchange/error.hpp"
#include "korvo_exchange/hex_text.hpp"
#include "korvo_exchange/planning/transfer_plan.hpp"
#include "korvo_exchange/programs/command_read_program.hpp"
#include "korvo_exchange/programs/host_to_tile_programs.hpp"
#include "korvo_exchange/programs/tile_program.hpp"
#include "korvo_exchange/programs/tile_to_host_programs.hpp"
