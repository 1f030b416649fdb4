/*
 * Brings the simulator's layout checks and whole-layout runs to Python. The record types are
 * registered first, then the functions that take and return them: one looks for the first broken
 * rule, one lists conflicts, some put findings into words, two make tensors, and the run function
 * has two overloads. Both overloads run the model with the GIL released and turn a failure into a
 * Python exception after taking it back. They differ in how they keep their arguments steady
 * meanwhile: a lock on the records for a plain layout, a copied graph for a prepared exchange.
 */
#include <korvo_sim.hpp>

#include <optional>
#include <utility>
#include <vector>

#include "bindings.hpp"
#include "buffers.hpp"
#include "errors.hpp"
#include "record.hpp"

namespace korvo_python {

namespace ks = korvo_sim;
namespace kr = korvo_runtime;
using py::arg;

namespace {

// Goes from parts to wholes: the stage enum before the slice reference that holds it, and the
// conflict, mismatch and program records before the run result that gathers them.
void bind_run_records(py::module_& m) {
  bind_enum<ks::CallStage>(m, "HostStage", "The stage a binding belongs to.",
                           {{"Input", ks::CallStage::Input}, {"Output", ks::CallStage::Output}});
  bind_enum<ks::ConflictKind>(m, "ConflictKind", "A conflict the words of a layout imply.",
                              {{"OverlappingSlices", ks::ConflictKind::OverlappingSlices},
                               {"CommandWord", ks::ConflictKind::CommandWord}});
  bind_record<ks::SliceRef>(m, "SliceRef", "Slice `slice` of host input or output `binding`.",
                            Field<&ks::SliceRef::stage>{"stage"},
                            Field<&ks::SliceRef::binding>{"binding"},
                            Field<&ks::SliceRef::slice>{"slice"});
  bind_record<ks::LayoutConflict>(
      m, "LayoutConflict", "A conflict the words of a layout imply.",
      Field<&ks::LayoutConflict::kind>{"kind"}, Field<&ks::LayoutConflict::tile>{"tile"},
      Field<&ks::LayoutConflict::tile_address>{"tile_address", Shown::Hex},
      Field<&ks::LayoutConflict::bytes>{"bytes"}, Field<&ks::LayoutConflict::slice>{"slice"},
      Field<&ks::LayoutConflict::other>{"other"},
      Field<&ks::LayoutConflict::command_read>{"command_read"});

  // The class object is made before its fields are defined because it is also the scope of its
  // Kind enum, which appears in Python as Mismatch.Kind.
  py::class_<ks::Mismatch> mismatch(m, "Mismatch",
                                    "The first wrong byte a run found, mapped back to where it "
                                    "came from.");
  bind_enum<ks::Mismatch::Kind>(mismatch, "Kind", "What was wrong.",
                                {{"Input", ks::Mismatch::Kind::Input},
                                 {"Output", ks::Mismatch::Kind::Output},
                                 {"TileWrite", ks::Mismatch::Kind::TileWrite},
                                 {"AreaWrite", ks::Mismatch::Kind::AreaWrite}});
  // define_record fills in the class made above, where the other records are created and filled by
  // one bind_record call.
  define_record(mismatch, Field<&ks::Mismatch::kind>{"kind"}, Field<&ks::Mismatch::slice>{"slice"},
                Field<&ks::Mismatch::byte_offset>{"byte_offset"},
                Field<&ks::Mismatch::host_slice>{"host_slice"},
                Field<&ks::Mismatch::host_offset>{"host_offset"},
                Field<&ks::Mismatch::tile>{"tile"},
                Field<&ks::Mismatch::tile_address>{"tile_address", Shown::Hex},
                Field<&ks::Mismatch::transfer>{"transfer"}, Field<&ks::Mismatch::chunk>{"chunk"},
                Field<&ks::Mismatch::instruction>{"instruction"},
                Field<&ks::Mismatch::expected>{"expected"}, Field<&ks::Mismatch::found>{"found"});

  // Has to be registered before run_host_layout is defined: pybind11 converts a default argument
  // to a Python object at definition time, and that function's default is a RunOptions value.
  bind_record<ks::RunOptions>(m, "RunOptions", "How run_host_layout runs the transfers.",
                              Field<&ks::RunOptions::split>{"split"});
  bind_record<ks::ProgramRun>(
      m, "ProgramRun", "One program a layout run handed to the model.",
      Field<&ks::ProgramRun::stage>{"stage"}, Field<&ks::ProgramRun::transfer>{"transfer"},
      Field<&ks::ProgramRun::role>{"role"}, Field<&ks::ProgramRun::tile>{"tile"},
      Field<&ks::ProgramRun::packet_address>{"packet_address", Shown::Hex});
  bind_record<ks::LayoutRun>(
      m, "LayoutRun", "What a layout run found and brought back.",
      Field<&ks::LayoutRun::conflicts>{"conflicts"}, Field<&ks::LayoutRun::mismatch>{"mismatch"},
      Field<&ks::LayoutRun::input_bytes>{"input_bytes"},
      Field<&ks::LayoutRun::output_bytes>{"output_bytes"},
      Field<&ks::LayoutRun::outputs>{"outputs"}, Field<&ks::LayoutRun::programs>{"programs"},
      Field<&ks::LayoutRun::log>{"log"})
      .def("verified", &ks::LayoutRun::verified, "No conflict and every byte where it belongs.");
}

}  // namespace

// The records come first, since the functions below use them in their signatures and one as a
// default value.
void bind_sim_run(py::module_& m) {
  bind_run_records(m);
  bind_record<ks::LayoutFinding>(
      m, "LayoutFinding",
      "The first rule of the host exchange a layout breaks: the field, what it holds, the rule.",
      Field<&ks::LayoutFinding::field>{"field"}, Field<&ks::LayoutFinding::problem>{"problem"},
      Field<&ks::LayoutFinding::rule>{"rule"})
      .def("text", &ks::LayoutFinding::text, "The field and what it holds, as one line.");
  m.def(
      "check_host_layout",
      [](const kr::ExecutableGraph& graph, const kr::HostLayout& layout) {
        // The result is an expected whose error is the finding, so the next line turns it round:
        // success becomes an empty optional, which Python sees as None, and a broken rule becomes
        // the returned value. A finding is therefore an ordinary result here and raises nothing.
        const auto checked = ks::check_host_layout(graph, layout);
        return checked ? std::optional<ks::LayoutFinding>() : checked.error();
      },
      arg("graph"), arg("layout"),
      "The first rule of the host exchange that `layout` of `graph` breaks (a stored layout, "
      "say), or None when it keeps them all.");
  // Conflicts are returned as data too; the caller decides whether they matter.
  m.def(
      "find_layout_conflicts",
      [](const kr::ExecutableGraph& graph, const kr::HostLayout& layout) {
        return ks::find_layout_conflicts(graph, layout);
      },
      arg("graph"), arg("layout"), "The conflicts of `graph` laid out as `layout`.");
  // The three text functions take the graph as well as the item to describe, so pass the same
  // graph the conflict, slice or mismatch was found with.
  m.def("conflict_text", &ks::conflict_text, arg("graph"), arg("conflict"), "A conflict in words.");
  m.def("slice_text", &ks::slice_text, arg("graph"), arg("slice"), "A region slice in words.");
  m.def("mismatch_text", &ks::mismatch_text, arg("graph"), arg("mismatch"),
        "A few lines: what is wrong and where, then the expected and the found bytes.");
  // Works from the bindings alone, so a script can make tensors for a graph's host inputs or its
  // host outputs by passing the matching list.
  m.def(
      "zero_tensors",
      [](const std::vector<korvo_package::Binding>& bindings) {
        return ks::zero_tensors(bindings);
      },
      arg("bindings"), "One tensor of zeros per binding, each its binding's size.");
  m.def(
      "seeded_tensors",
      [](const std::vector<korvo_package::Binding>& bindings, std::uint64_t seed) {
        return ks::seeded_tensors(bindings, seed);
      },
      arg("bindings"), arg("seed"), "One tensor per binding, of bytes drawn from `seed`.");
  // The graph and layout are read in place, unchanged under the record lock, and the tensors
  // are the call's own, so that the run needs no GIL.
  m.def(
      "run_host_layout",
      [](const kr::ExecutableGraph& graph, const kr::HostLayout& layout,
         std::vector<ks::HostTensor> inputs, std::vector<ks::HostTensor> outputs,
         ks::RunOptions options) {
        // Declared outside the block so that the result outlives the GIL-free scope and can be
        // converted after it.
        std::expected<ks::LayoutRun, ks::RunError> run;
        {
          // Released before the record lock is requested, so this thread never waits for that lock
          // while keeping the GIL from its holder. On leaving the block the order is reversed: the
          // record lock goes first, then the GIL is taken back.
          const py::gil_scoped_release unlocked;
          // Graph and layout are references into objects that Python still owns. Without this lock
          // another thread could change their fields during the run, as the GIL no longer holds it
          // off.
          const RecordReads reading;
          run = ks::run_host_layout(graph, layout, inputs, outputs, options);
        }
        // Runs with the GIL held, which raising a Python exception needs. Conflicts and a mismatch
        // are fields of a successful result, so a script must look at verified() as well as catch
        // exceptions.
        return value_or_raise(std::move(run));
      },
      arg("graph"), arg("layout"), arg("inputs"), arg("outputs"),
      py::arg_v("options", ks::RunOptions{}),
      "Runs `layout` of `graph` in the exchange model with the host inputs and outputs given "
      "(bytes or any buffer, one per binding) and checks every byte.");
  // A prepared exchange cannot change, so the run reads it in place without the GIL.
  m.def(
      "run_host_layout",
      [](kr::ExecutableGraph graph, const kr::PreparedHostExchange& prepared,
         std::vector<ks::HostTensor> inputs, std::vector<ks::HostTensor> outputs,
         ks::RunOptions options) {
        // pybind11 picks between the two overloads by argument type, so a prepared exchange as
        // second argument leads here and a plain layout to the function above.
        std::expected<ks::LayoutRun, ks::RunError> run;
        {
          // No record lock is taken: the graph was passed by value, so this call works on its own
          // copy, and the prepared exchange is immutable. If the graph became a reference, the
          // lock used above would be needed here too.
          const py::gil_scoped_release unlocked;
          run = ks::run_host_layout(graph, prepared, inputs, outputs, options);
        }
        return value_or_raise(std::move(run));
      },
      arg("graph"), arg("prepared"), arg("inputs"), arg("outputs"),
      py::arg_v("options", ks::RunOptions{}),
      "The same for the layout of a prepared exchange of `graph`, staged and collected "
      "through it.");
}

}  // namespace korvo_python
