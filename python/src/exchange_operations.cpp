/*
 * Binds the exchange library's constants and free functions to Python: packet headers, transfer
 * planning, instruction encoding and program assembly. A library call that returns an expected
 * goes through raising or value_or_raise, which give Python the value or throw ExchangeFailure for
 * the translator to turn into an ExchangeError. Functions with a plain result are bound directly.
 */
#include <korvo_exchange.hpp>

#include <stdexcept>
#include <vector>

#include "bindings.hpp"
#include "errors.hpp"
#include "record.hpp"

namespace korvo_python {

namespace ke = korvo_exchange;
using py::arg;

namespace {

// The value forms of the planners, beside the forms that append to a caller's vector.
using Plan = std::expected<std::vector<ke::HostTransferChunk>, ke::ExchangeError> (*)(
    std::uint16_t, std::uint32_t, std::uint32_t, std::uint32_t);
using PacketWords = std::expected<std::vector<std::uint32_t>, ke::ExchangeError> (*)(
    std::uint16_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, bool);

void bind_constants(py::module_& m) {
  m.attr("HOST_PAGE_BYTES") = ke::HOST_PAGE_BYTES;
  m.attr("HOST_PACKET_ALIGNMENT") = ke::HOST_PACKET_ALIGNMENT;
  m.attr("HOST_EXCHANGE_WINDOW_BASE") = ke::HOST_EXCHANGE_WINDOW_BASE;
  m.attr("HOST_EXCHANGE_WINDOW_END") = ke::HOST_EXCHANGE_WINDOW_END;
  m.attr("MAX_HOST_PHYSICAL_TILE") = ke::MAX_HOST_PHYSICAL_TILE;
  m.attr("MAX_HOST_TO_TILE_PHYSICAL_TILE") = ke::MAX_HOST_TO_TILE_PHYSICAL_TILE;
  m.attr("HOST_MUX_BASE") = ke::HOST_MUX_BASE;
  m.attr("MAX_EXCHANGE_COUNT") = ke::MAX_EXCHANGE_COUNT;
  m.attr("HOST_TO_TILE_LONG_MAX_BYTES") = ke::HOST_TO_TILE_LONG_MAX_BYTES;
  m.attr("TILE_TO_HOST_LONG_MAX_BYTES") = ke::TILE_TO_HOST_LONG_MAX_BYTES;
  m.attr("MAX_SEND_COUNT_MINUS_ONE") = ke::MAX_SEND_COUNT_MINUS_ONE;
  m.attr("MAX_SEND_DIRECTION") = ke::MAX_SEND_DIRECTION;
  m.attr("MAX_SEND_BASE_WORD") = ke::MAX_SEND_BASE_WORD;
  m.attr("EXCHANGE_PROGRAM_END") = ke::EXCHANGE_PROGRAM_END;
  // The words pass through a vector and a Python list to end as a tuple, which callers cannot
  // change in place.
  m.attr("EXCHANGE_PROGRAM_FIXED_WORDS") = py::tuple(py::cast(std::vector<std::uint32_t>(
      std::begin(ke::EXCHANGE_PROGRAM_FIXED_WORDS), std::end(ke::EXCHANGE_PROGRAM_FIXED_WORDS))));
}

// The names in arg follow the order of the C++ parameters. pybind11 checks their number at compile
// time but not their order, so two swapped names would still build and send keyword arguments to
// the wrong parameters.
void bind_headers(py::module_& m) {
  m.def("host_tile_mux", raising<&ke::host_tile_mux>, arg("physical_tile"),
        "The host mux value of a physical tile.");
  m.def("host_packet_size", raising<&ke::host_packet_size>, arg("host_offset"), arg("bytes"),
        "The size class of a payload of `bytes` bytes at `host_offset`.");
  m.def("host_to_tile_packet", raising<&ke::host_to_tile_packet>, arg("physical_tile"),
        arg("tile_address"), arg("host_offset"), arg("bytes"),
        "The header of a packet from host memory at `host_offset` to the tile at `tile_address`.");
  m.def("tile_to_host_packet", raising<&ke::tile_to_host_packet>, arg("physical_tile"),
        arg("host_offset"), arg("bytes"),
        "The header of a packet from the tile to host memory at `host_offset`.");
  m.def("zero_byte_read_packet", raising<&ke::zero_byte_read_packet>, arg("physical_tile"),
        arg("dummy_tile_address"), "The header that closes a stream of tile-to-host packets.");
  m.def("decode_host_packet_header", raising<&ke::decode_host_packet_header>, arg("header"),
        "What a header made by one of the header encoders says.");
  m.def("host_packet_header_text", &ke::host_packet_header_text, arg("header"),
        "A decoded header as one line of text.");
}

void bind_planning(py::module_& m) {
  // The planner is overloaded, while raising needs one function as its template argument; the cast
  // to Plan picks the form that returns the chunks instead of appending them.
  m.def("plan_host_to_tile", raising<static_cast<Plan>(&ke::plan_host_to_tile)>,
        arg("physical_tile"), arg("tile_address"), arg("host_offset"), arg("bytes"),
        "The chunks of a host-to-tile transfer, none crossing a host page.");
  m.def("plan_tile_to_host", raising<static_cast<Plan>(&ke::plan_tile_to_host)>,
        arg("physical_tile"), arg("tile_address"), arg("host_offset"), arg("bytes"),
        "The chunks of a tile-to-host transfer, none crossing a host page.");
  m.def("tile_to_host_packet_words",
        raising<static_cast<PacketWords>(&ke::tile_to_host_packet_words)>, arg("physical_tile"),
        arg("tile_address"), arg("host_offset"), arg("bytes"), arg("dummy_tile_address"),
        arg("include_xreq"), "The packet words a tile-to-host program sends.");
}

void bind_instructions(py::module_& m) {
  m.def(
      "setzi_m",
      [](std::uint8_t reg, std::uint32_t immediate) {
        // Past its fields an operand would make a word of another register or instruction.
        if (reg > ke::SETZI_M_REGISTER.width_mask || immediate > ke::SETZI_M_IMMEDIATE.width_mask) {
          // pybind11 turns std::invalid_argument into a ValueError; the translator for the library
          // failures lets it pass, so it is not a korvo.Error. The limits in the text repeat the
          // two masks by hand: register 15 with 0xfffff is taken, register 16 or immediate
          // 0x100000 is refused.
          throw std::invalid_argument(
              "setzi_m takes a register of at most 15 and an immediate of at most 0xfffff");
        }
        return ke::setzi_m(reg, immediate);
      },
      arg("reg"), arg("immediate"), "setzi m<reg>, <immediate>");
  m.def("put_special_from_m8", &ke::put_special_from_m8, arg("reg"), "put <reg>, m8");
  m.def("sans", &ke::sans, arg("selector"), "sans <selector>");
  // Higher bits are dropped without an error: 0x80001 cycles encode as 1.
  m.def("delay", &ke::delay, arg("cycles"), "delay <cycles>; only the low 19 bits are kept.");
  // The count is one less than the number of words, so 0 sends one word and 15 sends sixteen. The
  // base counts words, not bytes.
  m.def("encode_send", raising<&ke::encode_send>, arg("count_minus_one"), arg("direction"),
        arg("base_word"), "Sends count_minus_one + 1 words from tile word address `base_word`.");
  // An unknown word is a result here, not an error, so nothing is raised; the caller tells the
  // cases apart by the type returned.
  m.def("decode_instruction", &ke::decode_instruction, arg("word"),
        "The operands of an instruction word; a word of no known family is a RawWord.");
  m.def("disassemble_instruction", &ke::disassemble_instruction, arg("word"),
        "Reads an instruction word back; a word of no known family is a RawWord.");
}

// Each direction comes as one complete program and as separate halves. The coordinator half takes
// no payload address or size, while the receiver or source half takes the tile, both addresses and
// the byte count of the transfer.
void bind_programs(py::module_& m) {
  m.def("assemble_host_command_read_program", raising<&ke::assemble_host_command_read_program>,
        arg("packet_address"), arg("destination_address"), arg("host_offset"),
        "The program that fetches the command word into tile 0.");
  m.def("assemble_host_to_tile_program", raising<&ke::assemble_host_to_tile_program>,
        arg("physical_tile"), arg("tile_address"), arg("host_offset"), arg("bytes"),
        arg("packet_address"), "The complete host-to-tile program of a single-chunk transfer.");
  m.def("assemble_host_to_tile_coordinator_program",
        raising<&ke::assemble_host_to_tile_coordinator_program>, arg("packet_address"),
        "The host-to-tile coordinator program: the control pair only.");
  m.def("assemble_host_to_tile_receiver_program",
        raising<&ke::assemble_host_to_tile_receiver_program>, arg("physical_tile"),
        arg("tile_address"), arg("host_offset"), arg("bytes"), arg("packet_address"),
        "The host-to-tile receiver program: the request header only.");
  m.def("tile_to_host_coordinator_instructions",
        raising<&ke::tile_to_host_coordinator_instructions>, arg("xreq_address"),
        "The coordinator instructions of a tile-to-host program.");
  // raising would take over the library function's own parameter types. The lambda instead takes a
  // vector of the chunk type that plan_tile_to_host returns, and calls value_or_raise itself, so a
  // refusal still becomes an ExchangeError.
  m.def(
      "tile_to_host_source_instructions",
      [](const std::vector<ke::HostTransferChunk>& chunks, std::uint32_t packet_address) {
        return value_or_raise(ke::tile_to_host_source_instructions(chunks, packet_address));
      },
      arg("chunks"), arg("packet_address"),
      "The source instructions of a tile-to-host program for its planned chunks.");
  m.def("assemble_tile_to_host_program", raising<&ke::assemble_tile_to_host_program>,
        arg("physical_tile"), arg("tile_address"), arg("host_offset"), arg("bytes"),
        arg("packet_address"), arg("dummy_tile_address"),
        "The complete tile-to-host program: coordinator and source on one tile.");
  // The header count is the number of chunks: a transfer that plan_tile_to_host splits into three
  // takes 3.
  m.def("assemble_tile_to_host_coordinator_program",
        raising<&ke::assemble_tile_to_host_coordinator_program>, arg("packet_address"),
        arg("header_count"),
        "The tile-to-host coordinator program for a transfer of `header_count` chunks.");
  m.def("assemble_tile_to_host_source_program", raising<&ke::assemble_tile_to_host_source_program>,
        arg("physical_tile"), arg("tile_address"), arg("host_offset"), arg("bytes"),
        arg("packet_address"), arg("dummy_tile_address"),
        "The tile-to-host source program, on the tile that holds the data.");
  // Returns a structured description, which program_description_text then turns into text.
  m.def("describe_program", raising<&ke::describe_program>, arg("program"), arg("packet_address"),
        "The instruction listing of a program, each send annotated with what it sends.");
  m.def("program_description_text", &ke::program_description_text, arg("description"),
        "A program listing as text.");
}

}  // namespace

// Call this after bind_exchange_records: pybind11 writes a signature into the docstring when a
// function is defined, and a type not registered by then appears under its C++ name. The five
// groups do not depend on each other's order.
void bind_exchange_operations(py::module_& m) {
  bind_constants(m);
  bind_headers(m);
  bind_planning(m);
  bind_instructions(m);
  bind_programs(m);
}

}  // namespace korvo_python
