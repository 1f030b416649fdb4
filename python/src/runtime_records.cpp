/*
 * Registers the runtime's host exchange enums and plain data records on a Python module, so that
 * scripts handle the same C++ types as the runtime itself. One function does it in a single pass.
 * Records that serve as parts come before the records whose fields hold them: a buffer before the
 * graph, a binding's placement before a direction's, and that before the placement of both
 * directions. Each field pairs a member pointer with the name Python sees, and addresses and words
 * are marked to be shown in hexadecimal.
 */
#include <korvo_runtime.hpp>

#include "bindings.hpp"
#include "record.hpp"

namespace korvo_python {

namespace kr = korvo_runtime;

// Keep part types ahead of the records that use them: pybind11 writes a type's Python name into a
// signature only if the type is registered by then, and its raw C++ name otherwise.
void bind_runtime_records(py::module_& m) {
  bind_enum(m, "HostDirection", "Which way a transfer moves bytes.",
            kr::HOST_DIRECTION_ENUMERATORS);
  // The enum type is spelled out because a nested braced list gives the compiler nothing to deduce
  // it from, while the call above passes a ready table.
  bind_enum<kr::HostProgramRole>(m, "HostProgramRole", "Which program of a transfer to assemble.",
                                 {{"Complete", kr::HostProgramRole::Complete},
                                  {"Coordinator", kr::HostProgramRole::Coordinator},
                                  {"Source", kr::HostProgramRole::Source}});
  // Only the tile address is marked hexadecimal; the offset and the byte count keep the default
  // form.
  bind_record<kr::HostTransfer>(
      m, "HostTransfer", "One movement of bytes between the host exchange area and one tile.",
      Field<&kr::HostTransfer::direction>{"direction"},
      Field<&kr::HostTransfer::physical_tile>{"physical_tile"},
      Field<&kr::HostTransfer::tile_address>{"tile_address", Shown::Hex},
      Field<&kr::HostTransfer::host_offset>{"host_offset"},
      Field<&kr::HostTransfer::bytes>{"bytes"});
  bind_record<kr::InitialBuffer>(m, "InitialBuffer", "Words to preload at one tile address.",
                                 Field<&kr::InitialBuffer::tile>{"tile"},
                                 Field<&kr::InitialBuffer::address>{"address", Shown::Hex},
                                 Field<&kr::InitialBuffer::words>{"words", Shown::Hex});
  bind_record<kr::ExecutableGraph>(m, "ExecutableGraph", "A compiled model.",
                                   Field<&kr::ExecutableGraph::schedule>{"schedule"},
                                   Field<&kr::ExecutableGraph::initial_buffers>{"initial_buffers"},
                                   Field<&kr::ExecutableGraph::outputs>{"outputs"},
                                   Field<&kr::ExecutableGraph::host_inputs>{"host_inputs"},
                                   Field<&kr::ExecutableGraph::host_outputs>{"host_outputs"});
  bind_record<kr::HostBindingPlacement>(
      m, "HostBindingPlacement",
      "Where one host binding lies: in the host exchange area and in its direction's image.",
      Field<&kr::HostBindingPlacement::host_offset>{"host_offset"},
      Field<&kr::HostBindingPlacement::image_offset>{"image_offset"},
      Field<&kr::HostBindingPlacement::size>{"size"});
  bind_record<kr::HostDirectionPlacement>(
      m, "HostDirectionPlacement",
      "The bindings of one direction, and the host offset just past the last one.",
      Field<&kr::HostDirectionPlacement::bindings>{"bindings"},
      Field<&kr::HostDirectionPlacement::end>{"end"});
  bind_record<kr::HostPlacement>(
      m, "HostPlacement", "The placement of a graph's host inputs and host outputs.",
      Field<&kr::HostPlacement::inputs>{"inputs"}, Field<&kr::HostPlacement::outputs>{"outputs"});
  bind_record<kr::HostLayout>(
      m, "HostLayout", "The transfers of both stages and the host exchange description.",
      Field<&kr::HostLayout::inputs>{"inputs"}, Field<&kr::HostLayout::outputs>{"outputs"},
      Field<&kr::HostLayout::protocol>{"protocol"});
}

}  // namespace korvo_python
