"""The exchange model from Python: a host layout run through it, over a numpy host area."""

import threading

import numpy as np
import pytest

import korvo
from korvo import exchange as ex
from korvo import package as pk
from korvo import runtime as rt
from korvo import sim

PACKET_ADDRESS = rt.DEFAULT_PACKET_ADDRESS
ZERO_READ_ADDRESS = rt.DEFAULT_ZERO_READ_ADDRESS


def run_stage(model, transfers):
    for transfer in transfers:
        program = rt.assemble_host_program(transfer, rt.HostProgramRole.Complete, PACKET_ADDRESS,
                                           rt.DEFAULT_COMMAND_ADDRESS, ZERO_READ_ADDRESS)
        model.run_program(transfer.physical_tile, program, PACKET_ADDRESS)


def test_a_layout_carries_a_binding_across_two_pages_in_and_out():
    binding = pk.Binding(name="large", slices=[pk.RegionSlice(tile=0, tile_address=0x53000,
                                                              file_offset=0, size=4096)])
    layout = rt.build_host_layout(rt.ExecutableGraph(host_inputs=[binding],
                                                     host_outputs=[binding]))
    area = np.zeros(len(layout.protocol.pages) * ex.HOST_PAGE_BYTES, dtype=np.uint8)
    tensor = (np.arange(1, 1025, dtype=np.uint64) * 2654435761 % 2**32).astype(np.uint32)
    area[64:64 + 4096] = tensor.view(np.uint8)  # the input at its host offset
    model = sim.ExchangeModel(area)

    run_stage(model, layout.inputs)
    landed = np.empty(1024, dtype=np.uint32)
    model.read_memory(0, 0x53000, landed)
    assert np.array_equal(landed, tensor)

    area[64:64 + 4096] = 0
    run_stage(model, layout.outputs)
    assert np.array_equal(area[64:64 + 4096].view(np.uint32), tensor)
    log = model.log
    assert model.runs == len(layout.inputs) + len(layout.outputs)
    to_host = [p for p in log.packets if p.header.kind == ex.HostPacketKind.TileToHost]
    assert [p.header.bytes for p in to_host] == [256] * 15 + [192, 64]
    assert {p.site.run for p in to_host} == {model.runs - 1}


def test_a_broken_promise_is_a_model_error():
    model = sim.ExchangeModel(bytearray(ex.HOST_PAGE_BYTES))
    program = ex.TileToHostProgram(
        instructions=[ex.encode_send(1, 3, PACKET_ADDRESS // 4), ex.EXCHANGE_PROGRAM_END],
        packet_words=[7, 7])
    with pytest.raises(sim.ModelError) as caught:
        model.run_program(5, program, PACKET_ADDRESS)
    error = caught.value
    assert isinstance(error, korvo.Error)
    assert (error.tile, error.instruction, error.word) == (5, 0, 0x782A02C3)
    assert str(error) == error.message == f"tile 5, instruction 0 (0x782a02c3): expected {error.expected}"


@pytest.mark.parametrize("tile, address, size", [(4096, 0, 4), (0, sim.TILE_MEMORY_BYTES - 2, 4)])
def test_memory_outside_the_tiles_is_refused(tile, address, size):
    model = sim.ExchangeModel(bytearray(64))
    with pytest.raises(sim.TileMemoryRangeError) as caught:
        model.write_memory(tile, address, bytes(size))
    assert (caught.value.tile, caught.value.address, caught.value.bytes) == (tile, address, size)
    assert model.touched_bytes == 0


def test_the_area_is_used_in_place_and_held():
    area = bytearray(64)
    model = sim.ExchangeModel(area)
    assert model.area is area
    with pytest.raises(BufferError):
        area.extend(b"more")  # the model holds its buffer
    for unusable, error in [(b"read only", BufferError), (np.zeros((4, 4))[:, 1], ValueError),
                            (42, TypeError)]:
        with pytest.raises(error):
            sim.ExchangeModel(unusable)
    with pytest.raises(BufferError):
        model.read_memory(0, 0, b"read only")


def test_models_run_from_threads():
    binding = pk.Binding(name="x", slices=[pk.RegionSlice(tile=1, tile_address=0x50000,
                                                          file_offset=0, size=1024)])
    layout = rt.build_host_layout(rt.ExecutableGraph(host_inputs=[binding]))
    area = np.full(2 * ex.HOST_PAGE_BYTES, 0x5A, dtype=np.uint8)
    shared = sim.ExchangeModel(area)
    own = [sim.ExchangeModel(area.copy()) for _ in range(4)]
    threads = [threading.Thread(target=run_stage, args=(model, layout.inputs))
               for model in own + [shared] * 4]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for model in own + [shared]:
        landed = np.empty(1024, dtype=np.uint8)
        model.read_memory(1, 0x50000, landed)
        assert (landed == 0x5A).all()
    assert shared.runs == 4 * len(layout.inputs)
