"""Whole layouts run and verified in the exchange model from Python."""

import copy
import threading

import numpy as np
import pytest

import korvo
from korvo import package as pk
from korvo import runtime as rt
from korvo import sim


def slice_(tile, tile_address, file_offset, size):
    return pk.RegionSlice(tile=tile, tile_address=tile_address, file_offset=file_offset, size=size)


def paging_graph():
    binding = pk.Binding(name="large", slices=[slice_(0, 0x53000, 0, 4096)])
    return rt.ExecutableGraph(host_inputs=[binding], host_outputs=[binding])


@pytest.mark.parametrize("split", [False, True])
def test_a_binding_across_two_pages_verifies_and_comes_back(split):
    graph = paging_graph()
    layout = rt.build_host_layout(graph)
    inputs = [np.arange(4096, dtype=np.uint8)]  # any buffer serves as a tensor
    outputs = sim.seeded_tensors(graph.host_outputs, 8)
    run = sim.run_host_layout(graph, layout, inputs, outputs, sim.RunOptions(split=split))
    assert run.verified() and run.conflicts == [] and run.mismatch is None
    assert run.outputs == outputs and (run.input_bytes, run.output_bytes) == (4096, 4096)
    roles = {p.role for p in run.programs}
    assert roles == ({rt.HostProgramRole.Complete, rt.HostProgramRole.Coordinator,
                      rt.HostProgramRole.Source} if split else {rt.HostProgramRole.Complete})
    assert len(run.log.packets) > len(layout.inputs)


def test_overlapping_inputs_are_a_conflict_and_the_first_wrong_byte_is_found():
    graph = rt.ExecutableGraph(host_inputs=[
        pk.Binding(name="a", slices=[slice_(3, 0x50100, 0, 64)]),
        pk.Binding(name="b", slices=[slice_(3, 0x50120, 0, 64)]),
    ])
    layout = rt.build_host_layout(graph)
    (conflict,) = sim.find_layout_conflicts(graph, layout)
    assert (conflict.kind, conflict.tile, conflict.tile_address, conflict.bytes) == (
        sim.ConflictKind.OverlappingSlices, 3, 0x50120, 32)
    assert conflict.other == sim.SliceRef(stage=sim.HostStage.Input, binding=1, slice=0)
    assert sim.conflict_text(graph, conflict) == (
        "host input 0 (a) slice 0 and host input 1 (b) slice 0 overlap on tile 3 at 0x50120, "
        "32 bytes")
    inputs = sim.seeded_tensors(graph.host_inputs, 1)
    run = sim.run_host_layout(graph, layout, inputs, [])
    assert not run.verified() and run.conflicts == [conflict]
    mismatch = run.mismatch
    assert (mismatch.kind, mismatch.slice, mismatch.byte_offset, mismatch.tile_address) == (
        sim.Mismatch.Kind.Input, conflict.slice, 32, 0x50120)
    assert mismatch.expected == inputs[0][32:48] and mismatch.found == inputs[1][:16]
    assert sim.mismatch_text(graph, mismatch).startswith(
        "host input 0 (a) slice 0: byte 32 of the tensor is wrong")


@pytest.mark.parametrize(
    "inputs, outputs, text",
    [([], [bytes(4096)], "0 input tensors for 1 bindings"),
     ([bytes(64)], [bytes(4096)], "input"), ([bytes(4096)], [], "output")],
)
def test_tensors_that_do_not_fit_the_bindings_are_refused(inputs, outputs, text):
    graph = paging_graph()
    with pytest.raises(sim.RunError) as caught:
        sim.run_host_layout(graph, rt.build_host_layout(graph), inputs, outputs)
    error = caught.value
    assert isinstance(error, korvo.Error) and error.kind == sim.RunError.Kind.Tensors
    assert text in str(error) and error.runtime_error is None and error.model_error is None


def test_a_transfer_whose_program_cannot_be_made_carries_the_runtime_error():
    graph = paging_graph()
    layout = rt.build_host_layout(graph)
    transfers = copy.deepcopy(layout.outputs)  # records that can be changed
    transfers[1].physical_tile = 4096  # no header names it
    layout.outputs = transfers
    with pytest.raises(sim.RunError) as caught:
        sim.run_host_layout(graph, layout, [bytes(4096)], [bytes(4096)])
    error = caught.value
    assert error.kind == sim.RunError.Kind.Program and error.model_error is None
    assert str(error).startswith("output transfer 1 (to-host, tile 4096,")
    assert isinstance(error.runtime_error, korvo.RuntimeError)
    assert error.runtime_error.exchange_error.variant == korvo.ExchangeError.Kind.HostPacket


def pages_that_do_not_exist(layout):
    protocol = copy.deepcopy(layout.protocol)
    protocol.attach_order = [9, 8, 7]
    layout.protocol = protocol


def command_read_to_tile_9(layout):
    transfers = copy.deepcopy(layout.inputs)
    transfers[0].physical_tile = 9
    layout.inputs = transfers


@pytest.mark.parametrize(
    "alter, kind, text",
    [(pages_that_do_not_exist, sim.RunError.Kind.Layout,
      "protocol.attach_order[0]: page 9 does not exist (3 pages)"),
     (command_read_to_tile_9, sim.RunError.Kind.CommandWord,
      "input transfer 0 (command-read, tile 9,")],
)
def test_a_stored_layout_that_breaks_the_exchange_is_refused(alter, kind, text):
    graph = paging_graph()
    layout = rt.build_host_layout(graph)
    alter(layout)
    with pytest.raises(sim.RunError) as caught:
        sim.run_host_layout(graph, layout, [bytes(4096)], [bytes(4096)])
    assert caught.value.kind == kind and str(caught.value).startswith(text)


def test_a_layout_past_the_tile_memory_the_model_holds_is_refused_whole_and_prepared():
    # On 1434 tiles, 80 outputs of 64 bytes each on a block of its own: past 131072 blocks with
    # the host exchange windows.
    graph = rt.ExecutableGraph(host_outputs=[
        pk.Binding(name="o", slices=[slice_(tile, b * 4096, b * 64, 64) for b in range(80)])
        for tile in range(1, 1435)])
    outputs = [bytes(80 * 64)] * len(graph.host_outputs)
    for layout in (rt.build_host_layout(graph), rt.prepare_host_exchange(graph)):
        with pytest.raises(sim.RunError) as caught:
            sim.run_host_layout(graph, layout, [], outputs)
        assert caught.value.kind == sim.RunError.Kind.Placement
        assert str(caught.value) == ("the layout takes more than 131072 blocks of tile memory, "
                                     "512 MiB, all that the exchange model holds")


def test_layouts_run_from_threads_at_once():
    graph = paging_graph()
    layout = rt.build_host_layout(graph)
    tensors = [sim.seeded_tensors(graph.host_inputs, seed) for seed in range(6)]
    runs = [None] * len(tensors)

    def run(i):
        runs[i] = sim.run_host_layout(graph, layout, tensors[i], tensors[i])

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(tensors))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(r.verified() and r.outputs == t for r, t in zip(runs, tensors))
