"""A prepared host exchange from Python: the builder's layout and placement, and staging,
collecting and runs through it that move what the forms taking a placement and a layout move."""

import copy

import numpy as np
import pytest

import korvo
from korvo import package as pk
from korvo import runtime as rt
from korvo import sim


def region(tile, tile_address, file_offset, size):
    return pk.RegionSlice(tile=tile, tile_address=tile_address, file_offset=file_offset, size=size)


@pytest.fixture
def graph():
    """Two host inputs, the second across a page boundary, and one host output of two slices."""
    return rt.ExecutableGraph(
        host_inputs=[pk.Binding(name="tokens", slices=[region(63, 0x53000, 0, 64)]),
                     pk.Binding(name="weights", slices=[region(0, 0x50040, 0, 2048),
                                                       region(1, 0x50000, 2048, 2048)])],
        host_outputs=[pk.Binding(name="logits", slices=[region(2, 0x53000, 0, 64),
                                                        region(63, 0x53400, 64, 64)])])


@pytest.mark.parametrize("threads", [1, 4])
def test_holds_the_builders_layout_placement_and_copies(graph, threads):
    prepared = rt.prepare_host_exchange(graph, threads=threads)
    assert prepared.threads == threads
    assert prepared.layout == rt.build_host_layout(graph)
    assert prepared.placement == rt.place_host_bindings(graph)
    assert prepared.area_bytes == len(prepared.layout.protocol.pages) * 4096
    # The weights' two region slices continue one another: one copy over three host slices.
    assert prepared.copies(rt.HostDirection.ToTile) == [
        rt.HostCopyRun(tensor=0, tensor_offset=0, host_offset=64, bytes=64, first_slice=0),
        rt.HostCopyRun(tensor=1, tensor_offset=0, host_offset=128, bytes=4096, first_slice=1)]
    assert prepared.copies(rt.HostDirection.CommandRead) == []
    # What it hands out are read-only copies: changing them raises, and changes nothing of it.
    with pytest.raises(AttributeError, match="PreparedHostExchange.layout cannot be changed"):
        prepared.layout.inputs = []
    layout = copy.copy(prepared.layout)
    layout.inputs = []
    assert prepared.layout == rt.build_host_layout(graph)


def test_stages_and_collects_what_the_other_forms_do(graph):
    prepared = rt.prepare_host_exchange(graph)
    layout, placement = prepared.layout, prepared.placement
    tokens = np.arange(16, dtype=np.uint32)
    weights = np.arange(4096, dtype=np.uint16).astype(np.uint8)
    area = rt.HostExchangeArea.create(layout.protocol)
    expected = bytearray(len(area))
    rt.stage_host_inputs(prepared, [tokens, weights], area)
    rt.stage_host_inputs(placement, layout, [tokens, weights], expected)
    assert bytes(memoryview(area)) == bytes(expected)

    np.asarray(area)[:] = np.random.default_rng(5).integers(0, 256, len(area), dtype=np.uint8)
    out = np.zeros(32, dtype=np.float32)
    reference = np.zeros(32, dtype=np.float32)
    rt.collect_host_outputs(prepared, area, [out])
    rt.collect_host_outputs(placement, layout, area, [reference])
    assert out.tobytes() == reference.tobytes()


@pytest.mark.parametrize("tensors, area_bytes, binding", [
    ([np.zeros(64, np.uint8)], None, None),                       # a tensor missing
    ([np.zeros(64, np.uint8), np.zeros(4095, np.uint8)], None, 1),  # a tensor a byte short
    ([np.zeros(64, np.uint8), np.zeros(4096, np.uint8)], 4095, None),  # the area short
])
def test_refuses_what_a_call_can_change_and_writes_nothing(graph, tensors, area_bytes, binding):
    prepared = rt.prepare_host_exchange(graph)
    area = bytearray(prepared.area_bytes if area_bytes is None else area_bytes)
    with pytest.raises(rt.BufferSizeError) as refused:
        rt.stage_host_inputs(prepared, tensors, area)
    assert isinstance(refused.value, ValueError) and refused.value.binding == binding
    assert not any(area)


def test_a_stored_layout_is_checked_when_prepared(graph):
    layout = rt.build_host_layout(graph)
    call = copy.copy(layout.protocol.calls[0])
    last = copy.copy(call.outputs[-1])
    last.file_offset += 4
    call.outputs = list(call.outputs[:-1]) + [last]
    layout.protocol.calls = [call]
    with pytest.raises(korvo.RuntimeError, match="host slice reaches past its tensor"):
        rt.prepare_host_exchange(graph, layout)
    assert rt.prepare_host_exchange(graph, rt.build_host_layout(graph)).layout == \
        rt.build_host_layout(graph)


def test_a_run_through_it_is_the_run_of_its_layout(graph):
    prepared = rt.prepare_host_exchange(graph)
    inputs = sim.seeded_tensors(graph.host_inputs, 3)
    outputs = sim.seeded_tensors(graph.host_outputs, 4)
    run = sim.run_host_layout(graph, prepared, inputs, outputs)
    assert run.verified()
    assert run == sim.run_host_layout(graph, prepared.layout, inputs, outputs)
