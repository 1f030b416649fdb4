/*
 * Registers with Python two constants of the model and the records in which it logs what the host
 * side took in. bind_record builds a class from member pointers paired with the names Python sees.
 * ExchangeSite goes first because the packet, control pair and command word records each carry a
 * site, and the log that gathers them comes last.
 */
#include <korvo_sim.hpp>

#include "bindings.hpp"
#include "record.hpp"

namespace korvo_python {

namespace ks = korvo_sim;

void bind_sim_records(py::module_& m) {
  // Both constants are converted while the module is filled, so assigning to these attributes from
  // Python leaves the model's own values alone.
  m.attr("TILE_MEMORY_BYTES") = ks::TILE_MEMORY_BYTES;
  m.attr("MODEL_TILE_COUNT") = ks::MODEL_TILE_COUNT;
  bind_record<ks::ExchangeSite>(
      m, "ExchangeSite", "Which program run of the model, on which tile, at which send.",
      Field<&ks::ExchangeSite::run>{"run"}, Field<&ks::ExchangeSite::tile>{"tile"},
      Field<&ks::ExchangeSite::instruction>{"instruction"});
  bind_record<ks::ExchangedPacket>(m, "ExchangedPacket", "A host packet the host side took in.",
                                   Field<&ks::ExchangedPacket::site>{"site"},
                                   Field<&ks::ExchangedPacket::header>{"header"});
  bind_record<ks::ControlPair>(m, "ControlPair", "The control pair 1, 0 or the xreq pair 2, 0.",
                               Field<&ks::ControlPair::site>{"site"},
                               Field<&ks::ControlPair::value>{"value"});
  bind_record<ks::ForwardedCommandWord>(
      m, "ForwardedCommandWord", "The word a command read sends on after its delay.",
      Field<&ks::ForwardedCommandWord::site>{"site"},
      Field<&ks::ForwardedCommandWord::address>{"address", Shown::Hex},
      Field<&ks::ForwardedCommandWord::value>{"value", Shown::Hex});
  // The three kinds sit in separate fields, so a position in one says nothing about order against
  // another.
  bind_record<ks::ExchangeLog>(m, "ExchangeLog",
                               "Everything the host side took in, in the order the model ran it.",
                               Field<&ks::ExchangeLog::packets>{"packets"},
                               Field<&ks::ExchangeLog::control_pairs>{"control_pairs"},
                               Field<&ks::ExchangeLog::command_words>{"command_words"});
}

}  // namespace korvo_python
