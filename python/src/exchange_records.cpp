/*
 * Registers the exchange library's enumerations and plain records as Python types in one module.
 * Most records are described by a list of Field entries, each tying a C++ member to a Python name
 * and, where wanted, to hexadecimal display. DisassembledInstruction is bound by hand, because
 * Python may only obtain one by decoding a word. Enumerations are registered first and the program
 * listing last, after the instruction records and sent words it is about.
 */
#include <korvo_exchange.hpp>

#include "bindings.hpp"
#include "record.hpp"

namespace korvo_python {

namespace ke = korvo_exchange;

// To be called once: pybind11 throws when a class such as DisassembledInstruction is registered a
// second time.
void bind_exchange_records(py::module_& m) {
  // Each enumerator is paired with its Python name by hand, here and below, so one added to the
  // library needs a pair of its own to get a name in Python.
  bind_enum<ke::HostPacketSize>(
      m, "HostPacketSize", "The size class of a host packet payload.",
      {{"Short", ke::HostPacketSize::Short}, {"Long", ke::HostPacketSize::Long}});
  bind_enum<ke::HostPacketKind>(m, "HostPacketKind", "The kinds of host packet header.",
                                {{"HostToTile", ke::HostPacketKind::HostToTile},
                                 {"TileToHost", ke::HostPacketKind::TileToHost},
                                 {"ZeroByteRead", ke::HostPacketKind::ZeroByteRead}});
  bind_enum<ke::SentWordsKind>(m, "SentWordsKind", "What the words of one send are.",
                               {{"Header", ke::SentWordsKind::Header},
                                {"ControlPair", ke::SentWordsKind::ControlPair},
                                {"PacketWords", ke::SentWordsKind::PacketWords},
                                {"TileMemory", ke::SentWordsKind::TileMemory}});

  // The member is a template argument and the name a string. The compiler checks that the member
  // exists but not that the two agree, so renaming a C++ member leaves the Python name as it was.
  bind_record<ke::HostPacketHeader>(m, "HostPacketHeader",
                                    "The two header words of a host packet; word0 goes first.",
                                    Field<&ke::HostPacketHeader::word0>{"word0", Shown::Hex},
                                    Field<&ke::HostPacketHeader::word1>{"word1", Shown::Hex});
  bind_record<ke::HostTransferChunk>(
      m, "HostTransferChunk", "One packet of a transfer.",
      Field<&ke::HostTransferChunk::tile_address>{"tile_address", Shown::Hex},
      Field<&ke::HostTransferChunk::host_offset>{"host_offset"},
      Field<&ke::HostTransferChunk::bytes>{"bytes"},
      Field<&ke::HostTransferChunk::header>{"header"});
  // The display is chosen field by field: tile_address is marked Hex, while exchange_address in
  // the same record is not.
  bind_record<ke::DecodedHostPacketHeader>(
      m, "DecodedHostPacketHeader", "What a host packet header says.",
      Field<&ke::DecodedHostPacketHeader::kind>{"kind"},
      Field<&ke::DecodedHostPacketHeader::size>{"size"},
      Field<&ke::DecodedHostPacketHeader::physical_tile>{"physical_tile"},
      Field<&ke::DecodedHostPacketHeader::exchange_address>{"exchange_address"},
      Field<&ke::DecodedHostPacketHeader::tile_address>{"tile_address", Shown::Hex},
      Field<&ke::DecodedHostPacketHeader::host_offset>{"host_offset"},
      Field<&ke::DecodedHostPacketHeader::bytes>{"bytes"});
  bind_record<ke::TileToHostProgram>(
      m, "TileToHostProgram",
      "An exchange program: its instruction words and the image of its packet area.",
      Field<&ke::TileToHostProgram::instructions>{"instructions", Shown::Hex},
      Field<&ke::TileToHostProgram::packet_words>{"packet_words", Shown::Hex});

  // The operands of the tile instructions, as their encoders take them.
  bind_record<ke::SetziInstruction>(
      m, "SetziInstruction", "setzi m<reg>, <immediate>", Field<&ke::SetziInstruction::reg>{"reg"},
      Field<&ke::SetziInstruction::immediate>{"immediate", Shown::Hex});
  // The source register m8 is fixed in the instruction's text, so the special register is the only
  // operand.
  bind_record<ke::PutSpecialInstruction>(
      m, "PutSpecialInstruction", "put <special_register>, m8",
      Field<&ke::PutSpecialInstruction::special_register>{"special_register", Shown::Hex});
  // Both numbers are kept as the instruction has them, not as a reader would count. A send of 8
  // words has count_minus_one 7, and base_word 0x100 means byte address 0x400, since it counts
  // words of 4 bytes. A count_minus_one of 0 still sends one word.
  bind_record<ke::SendInstruction>(m, "SendInstruction",
                                   "send <count_minus_one + 1> words from <base_word * 4>",
                                   Field<&ke::SendInstruction::count_minus_one>{"count_minus_one"},
                                   Field<&ke::SendInstruction::direction>{"direction"},
                                   Field<&ke::SendInstruction::base_word>{"base_word", Shown::Hex});
  bind_record<ke::SansInstruction>(m, "SansInstruction", "sans <selector>",
                                   Field<&ke::SansInstruction::selector>{"selector"});
  bind_record<ke::DelayInstruction>(m, "DelayInstruction", "delay <cycles>",
                                    Field<&ke::DelayInstruction::cycles>{"cycles"});
  bind_record<ke::FixedInstruction>(m, "FixedInstruction",
                                    "One of the literal words of the exchange programs.",
                                    Field<&ke::FixedInstruction::word>{"word", Shown::Hex});
  // Has the same single field as FixedInstruction, so in Python the class alone tells a known
  // literal word from an unknown one.
  bind_record<ke::RawWord>(m, "RawWord", "A word of no known instruction family.",
                           Field<&ke::RawWord::word>{"word", Shown::Hex});

  // An output of disassemble_instruction only: its mnemonic is static text of the library.
  py::class_<ke::DisassembledInstruction> disassembled(m, "DisassembledInstruction",
                                                       "One instruction word read back.");
  // The library's decoder itself serves as the constructor. Python passes only `word`, and the
  // mnemonic, operands and text follow from it, so an object whose text contradicts its word
  // cannot be made from Python.
  disassembled.def(py::init(&ke::disassemble_instruction), py::arg("word"),
                   "The instruction word read back, as disassemble_instruction reads it.")
      .def_readonly("word", &ke::DisassembledInstruction::word)
      .def_property_readonly(
          "mnemonic", [](const ke::DisassembledInstruction& d) { return std::string(d.mnemonic); })
      .def_property_readonly("operands",
                             [](const ke::DisassembledInstruction& d) {
                               // The string names the property for read_only and has to be kept in
                               // step with the class and property names.
                               return read_only(d.operands, "DisassembledInstruction.operands");
                             })
      .def_readonly("text", &ke::DisassembledInstruction::text)
      .def("__repr__", [](const ke::DisassembledInstruction& d) {
        // Written out by hand because this class has no Field list. The strings go through
        // Python's own repr, which quotes and escapes them, and the operands are first cast to
        // their Python object so that they appear with that object's repr. Only `word` would be
        // needed to build the object again; the rest is there for the reader.
        return "DisassembledInstruction(word=" + ke::hex_text(d.word) +
               ", mnemonic=" + std::string(py::repr(py::str(std::string(d.mnemonic)))) +
               ", operands=" + std::string(py::repr(py::cast(d.operands))) +
               ", text=" + std::string(py::repr(py::str(d.text))) + ")";
      });
  def_value_methods(disassembled);

  // One record serves all four values of SentWordsKind, so read `kind` before the other fields.
  bind_record<ke::SentWords>(
      m, "SentWords", "What one send of a program sends.", Field<&ke::SentWords::kind>{"kind"},
      Field<&ke::SentWords::address>{"address", Shown::Hex}, Field<&ke::SentWords::count>{"count"},
      Field<&ke::SentWords::first_packet_word>{"first_packet_word"},
      Field<&ke::SentWords::packet_words>{"packet_words", Shown::Hex},
      Field<&ke::SentWords::header>{"header"});
  bind_record<ke::ProgramLine>(m, "ProgramLine", "One instruction of a program listing.",
                               Field<&ke::ProgramLine::instruction>{"instruction"},
                               Field<&ke::ProgramLine::sent>{"sent"});
  bind_record<ke::ProgramDescription>(
      m, "ProgramDescription", "The annotated listing of a program.",
      Field<&ke::ProgramDescription::packet_address>{"packet_address", Shown::Hex},
      Field<&ke::ProgramDescription::lines>{"lines"});
}

}  // namespace korvo_python
