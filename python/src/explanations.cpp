/*
 * Gives Python the reasons why a transfer plan, a layout or an exchange program is refused. The
 * first function binds the exchange library's part: the rules, the place where a plan stopped and
 * the refusal of a program. The second binds the runtime's explanations, which build on these, and
 * the two functions that produce them. The same explanation objects also appear as `explanation`
 * on a raised RuntimeError. Their `error` property builds an exception object, so bind_errors must
 * have run before it is read.
 */
#include <korvo_runtime.hpp>

#include <string>
#include <vector>

#include "bindings.hpp"
#include "errors.hpp"
#include "record.hpp"

namespace korvo_python {

namespace ke = korvo_exchange;
namespace kr = korvo_runtime;
using py::arg;

// Has to run before a program explanation's `refusal` is read from Python, because that value
// needs the ProgramRefusal class registered here.
void bind_exchange_explanations(py::module_& m) {
  // These values are what ProgramRefusal.rule and RuntimeError.rule return, so Python code can
  // compare against a name instead of parsing the reason text. A rule added to the library needs a
  // pair here to be named in Python.
  bind_enum<ke::RefusalRule>(
      m, "RefusalRule", "The rule a check of the exchange library applied when it refused.",
      {{"HostTileBeyondRange", ke::RefusalRule::HostTileBeyondRange},
       {"HostToTileTileBeyondRange", ke::RefusalRule::HostToTileTileBeyondRange},
       {"ZeroByteReadTileBeyondRange", ke::RefusalRule::ZeroByteReadTileBeyondRange},
       {"TileAddressBelowWindow", ke::RefusalRule::TileAddressBelowWindow},
       {"TileAddressOffGrid", ke::RefusalRule::TileAddressOffGrid},
       {"TileAddressPastWindow", ke::RefusalRule::TileAddressPastWindow},
       {"PayloadFitsNoSizeClass", ke::RefusalRule::PayloadFitsNoSizeClass},
       {"HostOffsetBeyondHeader", ke::RefusalRule::HostOffsetBeyondHeader},
       {"TransferOfNoBytes", ke::RefusalRule::TransferOfNoBytes},
       {"BytesOffWordGrid", ke::RefusalRule::BytesOffWordGrid},
       {"HostOffsetOffWordGrid", ke::RefusalRule::HostOffsetOffWordGrid},
       {"TileEndPast32Bits", ke::RefusalRule::TileEndPast32Bits},
       {"HostEndPast32Bits", ke::RefusalRule::HostEndPast32Bits},
       {"LongChunkBelow64Bytes", ke::RefusalRule::LongChunkBelow64Bytes},
       {"NotOneChunk", ke::RefusalRule::NotOneChunk},
       {"PacketAddressOffPairGrid", ke::RefusalRule::PacketAddressOffPairGrid},
       {"NoChunkToSend", ke::RefusalRule::NoChunkToSend},
       {"SendCountBeyondField", ke::RefusalRule::SendCountBeyondField},
       {"SendDirectionBeyondField", ke::RefusalRule::SendDirectionBeyondField},
       {"SendBaseWordBeyondField", ke::RefusalRule::SendBaseWordBeyondField},
       {"PacketPairPast32Bits", ke::RefusalRule::PacketPairPast32Bits},
       {"XreqPairPast32Bits", ke::RefusalRule::XreqPairPast32Bits},
       {"DataWordPast32Bits", ke::RefusalRule::DataWordPast32Bits},
       {"HeaderHostOffsetPast32Bits", ke::RefusalRule::HeaderHostOffsetPast32Bits},
       {"HeaderFieldNoEncoderGives", ke::RefusalRule::HeaderFieldNoEncoderGives}});
  // Unlike ProgramRefusal below, this is an ordinary record with a Field list. Only the address is
  // marked for hexadecimal display.
  bind_record<ke::PlanStop>(m, "PlanStop", "The chunk a plan was at when it was refused.",
                            Field<&ke::PlanStop::chunk>{"chunk"},
                            Field<&ke::PlanStop::tile_address>{"tile_address", Shown::Hex},
                            Field<&ke::PlanStop::host_offset>{"host_offset"},
                            Field<&ke::PlanStop::bytes>{"bytes"});
  // An output of explain_host_program only: its step is static text of the library.
  py::class_<ke::ProgramRefusal>(m, "ProgramRefusal",
                                 "Where an exchange assembler refused: its step, the "
                                 "instruction (from 1; 0 before the words) and why.")
      .def_property_readonly("rule",
                             [](const ke::ProgramRefusal& r) { return r.refusal.rule(); })
      .def_property_readonly("values",
                             [](const ke::ProgramRefusal& r) {
                               // The tuple has three entries for every rule, built the same way as
                               // RuntimeError.values, so the two can be compared directly.
                               return py::make_tuple(r.refusal.value(0), r.refusal.value(1),
                                                     r.refusal.value(2));
                             })
      .def_property_readonly("reason",
                             [](const ke::ProgramRefusal& r) { return r.refusal.reason(); })
      .def_property_readonly("step",
                             [](const ke::ProgramRefusal& r) { return std::string(r.step); })
      .def_readonly("instruction", &ke::ProgramRefusal::instruction)
      .def("text", &ke::ProgramRefusal::text, "The step, instruction and reason as one line.")
      .def("__repr__", [](const ke::ProgramRefusal& r) {
        // Shows the one-line text, not constructor arguments; the class has no constructor in
        // Python. The instruction number in it counts from 1: instruction 3 is the item at index 2
        // of a list of words. Test for 0 before subtracting, since index -1 would quietly pick the
        // last word in Python.
        return "ProgramRefusal(" + r.text() + ")";
      });
}

// Both explanation classes are bound without a constructor, so Python gets them only from the
// explain functions or from a raised error.
void bind_runtime_explanations(py::module_& m) {
  bind_enum<kr::HostLayoutStage>(m, "HostLayoutStage", "The part of a layout that was refused.",
                                 {{"HostInputs", kr::HostLayoutStage::HostInputs},
                                  {"HostOutputs", kr::HostLayoutStage::HostOutputs},
                                  {"CommandPage", kr::HostLayoutStage::CommandPage},
                                  {"PhaseCount", kr::HostLayoutStage::PhaseCount}});
  bind_record<kr::HostLayoutChunk>(m, "HostLayoutChunk",
                                   "The chunk of a slice's plan at which planning stopped.",
                                   Field<&kr::HostLayoutChunk::index>{"index"},
                                   Field<&kr::HostLayoutChunk::place>{"place"});
  // Read-only: outputs of the explainers, whose `error` is the exception they explain.
  py::class_<kr::HostLayoutExplanation>(m, "HostLayoutExplanation",
                                        "Where and why build_host_layout refuses a graph.")
      .def_property_readonly("error", [](const kr::HostLayoutExplanation& e) {
        // A new exception object is made at each read, so two reads give equal content but not the
        // same object. It is always a plain RuntimeError whose own `explanation` is None: it does
        // not point back to the explanation it was read from. Nothing is raised by reading it.
        return runtime_error_object(e.error);
      })
      .def_readonly("stage", &kr::HostLayoutExplanation::stage)
      .def_readonly("binding", &kr::HostLayoutExplanation::binding)
      .def_readonly("binding_name", &kr::HostLayoutExplanation::binding_name)
      .def_readonly("slice", &kr::HostLayoutExplanation::slice)
      .def_property_readonly("region_slice",
                             [](const kr::HostLayoutExplanation& e) {
                               // The string is the dotted name of this property and has to follow
                               // it if either the class or the property is renamed.
                               return read_only(e.region_slice,
                                                "HostLayoutExplanation.region_slice");
                             })
      .def_property_readonly("chunk",
                             [](const kr::HostLayoutExplanation& e) {
                               // The same chunk is also offered as RuntimeError.chunk, where it
                               // goes through read_only under that other name.
                               return read_only(e.chunk, "HostLayoutExplanation.chunk");
                             })
      .def_readonly("reason", &kr::HostLayoutExplanation::reason)
      .def("notes", &kr::HostLayoutExplanation::notes,
           "The places and the reason as lines, outermost first, as the inspector's notes.");
  py::class_<kr::HostProgramExplanation>(m, "HostProgramExplanation",
                                         "Where and why assemble_host_program refuses.")
      .def_property_readonly("error", [](const kr::HostProgramExplanation& e) {
        // As for layouts, built anew at each read and without an explanation of its own.
        return runtime_error_object(e.error);
      })
      .def_property_readonly(
          "program", [](const kr::HostProgramExplanation& e) { return std::string(e.program); })
      .def_readonly("refusal", &kr::HostProgramExplanation::refusal)
      .def("notes", &kr::HostProgramExplanation::notes,
           "The program, then the step, instruction and reason, as the inspector's notes.");
  // Bound directly and not through `raising`, because a refusal is the answer here and not a
  // failure. None means that the layout succeeds, so a result that is true in an `if` means the
  // graph was refused.
  m.def("explain_host_layout", &kr::explain_host_layout, arg("graph"),
        "Why build_host_layout refuses `graph`, or None when it lays the graph out.");
  // Follows the same convention: None for arguments that assemble, an explanation otherwise. Three
  // addresses stand side by side in the parameter list, so callers do well to pass them by name;
  // the names given here are the keywords Python accepts, and changing one breaks such calls.
  m.def("explain_host_program", &kr::explain_host_program, arg("transfer"), arg("role"),
        arg("packet_address"), arg("command_address"), arg("zero_read_address"),
        "Why assemble_host_program refuses these arguments, or None when it assembles them.");
}

}  // namespace korvo_python
