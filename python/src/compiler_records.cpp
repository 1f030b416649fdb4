/*
 * Exposes the graph compiler's schedule and the values inside it to Python, with one bind_enum or
 * bind_record call per type. Each field pairs a member pointer, given as a template argument, with
 * its Python name as a string. Renaming a C++ member therefore stops the build here, while
 * changing a string alters the Python interface without a compile error.
 */
#include <korvo_compiler.hpp>

#include "bindings.hpp"
#include "record.hpp"

namespace korvo_python {

namespace kc = korvo_compiler;

// The order runs from ids and layouts to the Schedule that gathers them. Keep new types ahead of
// those that refer to them: pybind11 shows the C++ name in a signature when a type is not
// registered yet.
void bind_compiler_records(py::module_& m) {
  // The pairs are written by hand, so an enumerator added to Sharding has no Python name until it
  // gets a pair here.
  bind_enum<kc::Sharding>(m, "Sharding", "How a tensor is spread over its tiles.",
                          {{"Replicated", kc::Sharding::Replicated},
                           {"Rows", kc::Sharding::Rows},
                           {"Columns", kc::Sharding::Columns},
                           {"Heads", kc::Sharding::Heads}});
  bind_record<kc::TensorId>(m, "TensorId", "A tensor of the graph.",
                            Field<&kc::TensorId::index>{"index"});
  bind_record<kc::OpId>(m, "OpId", "An operation of the graph.", Field<&kc::OpId::index>{"index"});
  bind_record<kc::Layout>(m, "Layout", "Where a tensor lives.",
                          Field<&kc::Layout::tensor>{"tensor"}, Field<&kc::Layout::tiles>{"tiles"},
                          Field<&kc::Layout::sharding>{"sharding"},
                          Field<&kc::Layout::alignment>{"alignment"});
  bind_record<kc::Transfer>(m, "Transfer", "One movement of a tensor between two tiles.",
                            Field<&kc::Transfer::source_tile>{"source_tile"},
                            Field<&kc::Transfer::destination_tile>{"destination_tile"},
                            Field<&kc::Transfer::tensor>{"tensor"},
                            Field<&kc::Transfer::bytes>{"bytes"});
  bind_record<kc::SpecializationKey>(m, "SpecializationKey", "What a kernel is specialized for.",
                                     Field<&kc::SpecializationKey::operation>{"operation"},
                                     Field<&kc::SpecializationKey::shape>{"shape"},
                                     Field<&kc::SpecializationKey::worker_count>{"worker_count"},
                                     Field<&kc::SpecializationKey::role>{"role"},
                                     Field<&kc::SpecializationKey::alignment>{"alignment"});
  bind_record<kc::KernelCommand>(
      m, "KernelCommand", "One kernel run on one tile.", Field<&kc::KernelCommand::tile>{"tile"},
      Field<&kc::KernelCommand::output>{"output"}, Field<&kc::KernelCommand::inputs>{"inputs"},
      Field<&kc::KernelCommand::specialization>{"specialization"});
  bind_record<kc::Exchange>(m, "Exchange", "An exchange phase.",
                            Field<&kc::Exchange::transfers>{"transfers"});
  bind_record<kc::Compute>(m, "Compute", "A compute phase.", Field<&kc::Compute::op>{"op"},
                           Field<&kc::Compute::commands>{"commands"});
  // No Field is passed, so no member of Home is named to Python here; what the type says is that
  // the allocation is a home.
  bind_record<kc::Home>(m, "Home", "A tensor's home allocation.");
  bind_record<kc::ExchangeStaging>(m, "ExchangeStaging", "A staging buffer of one exchange phase.",
                                   Field<&kc::ExchangeStaging::phase>{"phase"});
  // The address alone is given Shown::Hex; the other fields leave that second value to the default
  // of Field.
  bind_record<kc::Allocation>(
      m, "Allocation", "Tile memory given to a tensor for a while.",
      Field<&kc::Allocation::tensor>{"tensor"}, Field<&kc::Allocation::tile>{"tile"},
      Field<&kc::Allocation::address>{"address", Shown::Hex}, Field<&kc::Allocation::size>{"size"},
      Field<&kc::Allocation::live_from>{"live_from"},
      Field<&kc::Allocation::live_until>{"live_until"}, Field<&kc::Allocation::kind>{"kind"});
  bind_record<kc::Schedule>(
      m, "Schedule", "The graph compiler's schedule.", Field<&kc::Schedule::layouts>{"layouts"},
      Field<&kc::Schedule::phases>{"phases"}, Field<&kc::Schedule::allocations>{"allocations"},
      Field<&kc::Schedule::tile_count>{"tile_count"}, Field<&kc::Schedule::peak_sram>{"peak_sram"});
}

}  // namespace korvo_python
