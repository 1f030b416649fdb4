"""Host tensors staged into and collected from the host exchange area, as numpy arrays."""

import threading
import time

import numpy as np
import pytest

import korvo
from korvo import package as pk
from korvo import runtime as rt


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


@pytest.fixture
def staged(graph):
    layout = rt.build_host_layout(graph)
    placement = rt.place_host_bindings(graph)
    area = rt.HostExchangeArea.create(layout.protocol)
    return layout, placement, area


def test_inputs_land_where_the_placement_says_and_outputs_come_back(staged):
    layout, placement, area = staged
    tokens = np.arange(16, dtype=np.uint32)
    weights = np.arange(4096, dtype=np.uint16).astype(np.uint8)
    rt.stage_host_inputs(placement, layout, [tokens, weights], area)
    view = np.asarray(area)
    assert view.dtype == np.uint8 and len(view) == len(area) == area.page_count * 4096
    for tensor, where in zip([tokens, weights], placement.inputs.bindings):
        assert view[where.host_offset:where.host_offset + where.size].tobytes() == \
            tensor.tobytes()
    assert view[:64].sum() == 0  # bytes no slice covers are not written

    logits = placement.outputs.bindings[0]
    expected = np.linspace(0, 1, 32, dtype=np.float32)
    view[logits.host_offset:logits.host_offset + 128] = expected.view(np.uint8)
    out = np.zeros(32, dtype=np.float32)
    rt.collect_host_outputs(placement, layout, area, [out])
    assert np.array_equal(out, expected)


def test_the_area_is_a_writable_view_that_keeps_its_owner(staged):
    layout, _, area = staged
    view = memoryview(area)
    page = area.page(area.page_count - 1)
    del area
    page[0:4] = b"\x11\x22\x33\x44"  # the command page, still alive through its view
    assert bytes(view[-4096:-4092]) == b"\x11\x22\x33\x44"
    assert not view.readonly and view.nbytes == len(layout.protocol.pages) * 4096


def test_command_word(staged):
    layout, _, area = staged
    area.write_command_word(0xC0FFEE11)
    assert area.read_command_word() == 0xC0FFEE11
    offset = layout.protocol.command_page * 4096 + layout.protocol.command_offset
    assert np.asarray(area)[offset:offset + 4].tobytes() == (0xC0FFEE11).to_bytes(4, "little")
    with pytest.raises(OverflowError):
        area.write_command_word(2**32)
    with pytest.raises(rt.RuntimeError):
        area.page(area.page_count)


@pytest.mark.parametrize(
    "tensors, binding, message",
    [
        ([np.zeros(16, np.uint32)], None, "host tensor count differs from the binding count"),
        ([np.zeros(15, np.uint32), np.zeros(4096, np.uint8)], 0,
         "host tensor size differs from its binding's size"),
        ([np.zeros(64, np.uint8), np.zeros(4097, np.uint8)], 1,
         "host tensor size differs from its binding's size"),
    ],
)
def test_tensors_of_the_wrong_count_or_size_are_value_errors(staged, tensors, binding, message):
    layout, placement, area = staged
    before = np.asarray(area).copy()
    with pytest.raises(ValueError) as caught:
        rt.stage_host_inputs(placement, layout, tensors, area)
    error = caught.value
    assert isinstance(error, rt.BufferSizeError) and isinstance(error, korvo.RuntimeError)
    assert (error.kind, error.message, error.binding) == (rt.RuntimeError.Kind.Message, message,
                                                          binding)
    assert np.array_equal(np.asarray(area), before)  # a refused call writes nothing
    assert rt.misfit_host_tensor(placement.inputs, tensors) == binding


def test_buffers_that_cannot_serve_are_refused(staged):
    layout, placement, area = staged
    tensors = [np.zeros(16, np.uint32), np.zeros(4096, np.uint8)]
    with pytest.raises(ValueError) as caught:
        rt.stage_host_inputs(placement, layout, tensors, bytearray(4096))
    assert str(caught.value) == "host exchange area is smaller than the layout's pages"
    with pytest.raises(BufferError):
        rt.stage_host_inputs(placement, layout, tensors, bytes(len(area)))  # read-only area
    with pytest.raises(BufferError):
        rt.collect_host_outputs(placement, layout, area, [bytes(128)])  # read-only tensor
    with pytest.raises(ValueError):
        rt.stage_host_inputs(placement, layout, [np.zeros((16, 2), np.uint32)[:, 0],
                                                 tensors[1]], area)  # not contiguous
    with pytest.raises(TypeError):
        rt.stage_host_inputs(placement, layout, [16, tensors[1]], area)


@pytest.mark.parametrize("call", ["stage", "collect", "collector"])
@pytest.mark.parametrize("place", ["inside", "across the start", "across the end"])
def test_a_tensor_that_shares_bytes_with_the_area_is_refused_and_nothing_is_written(
        staged, call, place):
    layout, placement, _ = staged
    pages = len(layout.protocol.pages) * 4096
    memory = np.full(pages + 8192, 0xEE, np.uint8)
    area = memory[4096:4096 + pages]  # any writable buffer serves as the area
    bindings = (placement.inputs if call == "stage" else placement.outputs).bindings
    tensors = [np.zeros(b.size, np.uint8) for b in bindings]
    size = bindings[-1].size
    start = {"inside": 4096 + 96, "across the start": 4096 - 32,
             "across the end": 4096 + pages - 32}[place]
    tensors[-1] = memory[start:start + size]
    with pytest.raises(rt.StagingError) as caught:
        if call == "stage":
            rt.stage_host_inputs(placement, layout, tensors, area)
        elif call == "collect":
            rt.collect_host_outputs(placement, layout, area, tensors)
        else:
            rt.HostOutputCollector(placement, layout, area, tensors)
    error = caught.value
    assert isinstance(error, ValueError) and isinstance(error, korvo.RuntimeError)
    assert not isinstance(error, rt.BufferSizeError)
    assert str(error) == "host tensor overlaps the host exchange area"
    assert error.binding == len(tensors) - 1
    assert (memory == 0xEE).all() and all((t == 0).all() for t in tensors[:-1])


def test_staging_runs_from_threads_at_once(graph):
    layout = rt.build_host_layout(graph)
    placement = rt.place_host_bindings(graph)
    areas = [rt.HostExchangeArea.create(layout.protocol) for _ in range(8)]
    inputs = [[np.full(64, i, np.uint8), np.full(4096, i + 1, np.uint8)] for i in range(8)]
    threads = [threading.Thread(target=rt.stage_host_inputs, args=(placement, layout, t, a))
               for t, a in zip(inputs, areas)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for i, area in enumerate(areas):
        start = placement.inputs.bindings[1].host_offset
        assert (np.asarray(area)[start:start + 4096] == i + 1).all()


def test_a_record_written_during_a_large_staging_waits_for_it():
    # 1 MiB of tensors: large enough to run without the GIL, while another thread changes the
    # layout it reads. The write waits for the copy, so each call sees one whole layout.
    graph = rt.ExecutableGraph(host_inputs=[pk.Binding(
        name="big", slices=[region(i % 64, 0x50000, i * 4096, 4096) for i in range(256)])])
    layout, placement = rt.build_host_layout(graph), rt.place_host_bindings(graph)
    calls, area = layout.protocol.calls, rt.HostExchangeArea.create(layout.protocol)
    tensor, results, done = np.full(1 << 20, 7, np.uint8), [], threading.Event()

    def stage():
        while not done.is_set():
            try:
                rt.stage_host_inputs(placement, layout, [tensor], area)
                results.append(True)
            except korvo.RuntimeError as error:  # the moment the layout had no call
                assert "call" in str(error)
                results.append(False)

    thread = threading.Thread(target=stage)
    thread.start()
    # At least 200 changes, and on until a staging got through: on a busy machine the thread may
    # first run only while the layout has no call.
    deadline, changes = time.monotonic() + 60, 0
    while changes < 200 or (True not in results and time.monotonic() < deadline):
        layout.protocol.calls = []
        layout.protocol.calls = calls
        changes += 1
    done.set()
    thread.join()
    assert results and True in results
    start = placement.inputs.bindings[0].host_offset
    assert (np.asarray(area)[start:start + (1 << 20)] == 7).all()
