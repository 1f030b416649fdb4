"""A refusal says where and why, as the inspector does: the exception's attributes and its
notes; the stored-layout reader and check, the output collector and the run's error fields."""

import copy
import json
import os
import subprocess
import traceback

import numpy as np
import pytest

import korvo
from korvo import exchange as ex
from korvo import graph_file as gf
from korvo import package as pk
from korvo import runtime as rt
from korvo import sim

HOSTX = os.environ.get("KORVO_HOSTX")


def graph_of(tile_address, size):
    return {"host_inputs": [{"name": "weights", "dtype": "u8", "shape": [size], "slices": [
        {"tile": 1, "tile_address": hex(tile_address), "file_offset": 0, "size": size}]}],
        "host_outputs": []}


# A slice refused as a whole, and one whose plan stops at a chunk.
REFUSED = [
    (graph_of(0x53FF0, 64), None, "tile address 0x53ff0 is not a multiple of 32"),
    (graph_of(0x53FC0, 4096), 1,
     "tile address 0x543c0 is past the host exchange window 0x50000 to 0x53fe0"),
]


@pytest.mark.parametrize("description, chunk, reason", REFUSED)
def test_a_refused_layout_says_where_and_why_as_the_inspector_does(description, chunk, reason,
                                                                    tmp_path):
    graph = gf.read_graph(description)
    rt.place_host_bindings(graph)  # the placement plans no chunk: it takes the graph
    with pytest.raises(RuntimeError) as caught:  # the builtin catches it
        rt.build_host_layout(graph)
    error = caught.value
    assert (error.binding, error.slice, error.reason) == (0, 0, reason)
    assert (error.chunk.index if error.chunk else None) == chunk
    assert error.explanation.stage == rt.HostLayoutStage.HostInputs
    assert error.explanation.binding_name == "weights"
    assert error.explanation.error.message == error.message
    assert error.__notes__ == [f"note: {line}" for line in error.explanation.notes()]
    shown = "".join(traceback.format_exception(error))
    assert 'note: in host input 0 "weights", slice 0 (tile 1,' in shown and reason in shown
    assert rt.explain_host_layout(graph).notes() == [n[len("note: "):] for n in error.__notes__]
    if HOSTX:
        path = tmp_path / "graph.json"
        path.write_text(json.dumps(description))
        printed = subprocess.run([HOSTX, "layout", str(path)], capture_output=True, text=True)
        assert printed.returncode == 1
        assert [line.removeprefix("korvo-hostx: ") for line in printed.stderr.splitlines()
                if line.startswith("korvo-hostx: note: ")] == error.__notes__


def test_a_binding_the_placement_refuses_is_explained_by_both_operations():
    graph = rt.ExecutableGraph(host_inputs=[pk.Binding(name="big", slices=[
        pk.RegionSlice(tile=1, tile_address=0x50000, file_offset=2**33, size=64)])])
    for operation in (rt.place_host_bindings, rt.build_host_layout):
        with pytest.raises(korvo.RuntimeError) as caught:
            operation(graph)
        assert (caught.value.binding, caught.value.slice) == (0, None)
        assert caught.value.__notes__ == [
            'note: in host input 0 "big"',
            "note: the binding at host offset 64 with 8589934656 bytes ends past host offset "
            "0xffffffff"]


def test_a_layout_that_is_laid_out_has_no_explanation_and_other_errors_none():
    graph = gf.read_graph(graph_of(0x50000, 64))
    assert rt.explain_host_layout(graph) is None
    with pytest.raises(korvo.RuntimeError) as caught:
        rt.host_packet_size(rt.HostTransfer(direction=rt.HostDirection.ToHost))
    error = caught.value
    assert (error.explanation, error.binding, error.rule, error.reason) == (None,) * 4
    assert not hasattr(error, "__notes__")


def test_a_refused_program_names_the_program_step_rule_and_values():
    transfer = rt.HostTransfer(direction=rt.HostDirection.ToTile, physical_tile=1,
                               tile_address=0x50000, host_offset=64, bytes=64)
    arguments = (transfer, rt.HostProgramRole.Complete, 3, rt.DEFAULT_COMMAND_ADDRESS,
                 rt.DEFAULT_ZERO_READ_ADDRESS)
    with pytest.raises(korvo.RuntimeError) as caught:
        rt.assemble_host_program(*arguments)
    error = caught.value
    assert (error.rule, error.values) == (ex.RefusalRule.PacketAddressOffPairGrid, (3, 0, 0))
    assert error.reason == "packet address 0x3 is not a multiple of 8"
    assert error.explanation.program == "the complete host-to-tile program"
    assert error.explanation.refusal.step == "the packet area"
    assert error.__notes__ == ["note: in the complete host-to-tile program",
                               "note: the packet area: packet address 0x3 is not a multiple of 8"]
    assert rt.explain_host_program(*arguments).notes() == [n[6:] for n in error.__notes__]
    assert rt.explain_host_program(transfer, rt.HostProgramRole.Complete,
                                   *[rt.DEFAULT_PACKET_ADDRESS, rt.DEFAULT_COMMAND_ADDRESS,
                                     rt.DEFAULT_ZERO_READ_ADDRESS]) is None


@pytest.fixture
def example(source_dir):
    graph = gf.read_graph_file(source_dir / "hostx" / "examples" / "graph.json")
    return graph, rt.build_host_layout(graph)


def test_the_stored_layout_reader_and_check(example, source_dir, tmp_path):
    graph, layout = example
    if HOSTX:
        text = subprocess.run([HOSTX, "layout", "--json",
                               str(source_dir / "hostx" / "examples" / "graph.json")],
                              check=True, capture_output=True, text=True).stdout
        path = tmp_path / "layout.json"
        path.write_text(text)
        assert gf.read_layout_text(text) == layout == gf.read_layout_file(path)
    assert sim.check_host_layout(graph, layout) is None
    broken = copy.deepcopy(layout)
    broken.protocol.attach_order = [0, 0, 1]
    finding = sim.check_host_layout(graph, broken)
    assert finding == sim.LayoutFinding(
        field="protocol.attach_order[1]", problem="page 0 is attached a second time",
        rule="the attach order names every page exactly once")
    with pytest.raises(sim.RunError) as caught:
        sim.run_host_layout(graph, broken, sim.zero_tensors(graph.host_inputs),
                            sim.zero_tensors(graph.host_outputs))
    error = caught.value
    assert (error.kind, error.finding, error.transfer, error.tile, error.packet_bytes) == \
        (sim.RunError.Kind.Layout, finding, None, None, None)
    assert error.__notes__ and all(note.startswith("note: ") for note in error.__notes__)
    with pytest.raises(gf.GraphFileError) as refused:
        gf.read_layout_text("[", gf.LayoutFileLimits(max_bytes=1))
    assert isinstance(refused.value, korvo.Error)


def test_a_run_error_names_the_transfer_and_tile_of_a_program_that_cannot_be_made(example):
    graph, layout = example
    outputs = copy.deepcopy(layout.outputs)
    transfer = next(i for i, t in enumerate(outputs) if t.direction == rt.HostDirection.ToHost)
    outputs[transfer].physical_tile = 4096
    layout.outputs = outputs
    with pytest.raises(sim.RunError) as caught:
        sim.run_host_layout(graph, layout, sim.zero_tensors(graph.host_inputs),
                            sim.zero_tensors(graph.host_outputs))
    assert (caught.value.kind, caught.value.transfer, caught.value.tile) == \
        (sim.RunError.Kind.Program, transfer, 4096)


def test_the_output_collector_hands_over_each_piece_after_copying_it(example):
    graph, layout = example
    placement = rt.place_host_bindings(graph)
    area = rt.HostExchangeArea(layout.protocol)
    np.asarray(area)[:] = np.arange(len(area), dtype=np.uint64).astype(np.uint8)
    expected = [np.zeros(b.size, np.uint8) for b in placement.outputs.bindings]
    rt.collect_host_outputs(placement, layout, area, expected)
    tensors = [np.zeros(b.size, np.uint8) for b in placement.outputs.bindings]
    collector = rt.HostOutputCollector(placement, layout, area, tensors)
    layout.protocol.calls = []  # the collector keeps its own copy
    count = collector.slice_count
    assert count == len(collector.slices) >= 2
    seen = []

    def collected(piece):  # the piece's bytes are in its tensor when it is handed over
        tensor = tensors[piece.tensor][piece.tensor_offset:piece.tensor_offset + piece.bytes]
        assert (tensor == expected[piece.tensor][piece.tensor_offset:][:piece.bytes]).all()
        seen.append(piece)

    collector.collect(0, 1, collected)
    yielded = list(collector.pieces(1, count + 5))  # slices past the last are none
    assert len(seen) == 1 and len(seen) + len(yielded) == count
    assert all((t == e).all() for t, e in zip(tensors, expected))
    with pytest.raises(rt.BufferSizeError) as refused:
        rt.HostOutputCollector(placement, rt.build_host_layout(graph), area,
                               [np.zeros(1, np.uint8)] * len(tensors))
    assert refused.value.binding == 0
    with pytest.raises(ZeroDivisionError):  # the callable's error reaches the caller
        collector.collect(0, 1, lambda piece: 1 / 0)
