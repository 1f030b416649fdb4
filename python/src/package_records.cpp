/*
 * Registers the records of korvo_package, from the slices of a tensor up to the description of the
 * whole host exchange. The smaller records come first, so that the constructor signatures of the
 * larger ones name Python classes instead of C++ types. They nest through lists, and a list field
 * is read as a copy at each level.
 */
#include <korvo_package.hpp>

#include "bindings.hpp"
#include "record.hpp"

namespace korvo_python {

namespace kp = korvo_package;

void bind_package_records(py::module_& m) {
  // Only the tile address is shown in hexadecimal; file_offset and size print in decimal.
  bind_record<kp::RegionSlice>(
      m, "RegionSlice", "Where one run of a tensor's bytes lies in one tile's memory.",
      Field<&kp::RegionSlice::tile>{"tile"},
      Field<&kp::RegionSlice::tile_address>{"tile_address", Shown::Hex},
      Field<&kp::RegionSlice::file_offset>{"file_offset"}, Field<&kp::RegionSlice::size>{"size"});
  bind_record<kp::Binding>(m, "Binding", "A named host-visible tensor.",
                           Field<&kp::Binding::name>{"name"}, Field<&kp::Binding::dtype>{"dtype"},
                           Field<&kp::Binding::shape>{"shape"},
                           Field<&kp::Binding::slices>{"slices"});
  bind_record<kp::HostPage>(m, "HostPage", "One host page of the host exchange area.",
                            Field<&kp::HostPage::index>{"index"},
                            Field<&kp::HostPage::size>{"size"});
  bind_record<kp::HostSlice>(
      m, "HostSlice", "One run of a call's data inside one host page.",
      Field<&kp::HostSlice::page>{"page"}, Field<&kp::HostSlice::page_offset>{"page_offset"},
      Field<&kp::HostSlice::file_offset>{"file_offset"}, Field<&kp::HostSlice::size>{"size"});
  bind_record<kp::HostCall>(
      m, "HostCall", "One call that the host can make.", Field<&kp::HostCall::name>{"name"},
      Field<&kp::HostCall::command>{"command"}, Field<&kp::HostCall::phases>{"phases"},
      Field<&kp::HostCall::inputs>{"inputs"}, Field<&kp::HostCall::outputs>{"outputs"});
  // A nested change has to be written back level by level. To resize a slice: `calls = x.calls`,
  // `inputs = calls[0].inputs`, `inputs[0].size = 64`, `calls[0].inputs = inputs`, `x.calls =
  // calls`. Without the last two assignments `x` keeps the old size. Plain fields such as
  // startup_mark are set directly.
  bind_record<kp::HostExchange>(m, "HostExchange", "The host side of the exchange.",
                                Field<&kp::HostExchange::startup_mark>{"startup_mark"},
                                Field<&kp::HostExchange::command_page>{"command_page"},
                                Field<&kp::HostExchange::command_offset>{"command_offset"},
                                Field<&kp::HostExchange::pages>{"pages"},
                                Field<&kp::HostExchange::attach_order>{"attach_order"},
                                Field<&kp::HostExchange::calls>{"calls"});
}

}  // namespace korvo_python
