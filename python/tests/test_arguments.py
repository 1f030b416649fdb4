"""Bad arguments are refused with the Python exception a Python user expects, never a crash."""

import numpy as np
import pytest

import korvo
from korvo import exchange as ex
from korvo import package as pk
from korvo import runtime as rt


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda: ex.tile_to_host_packet(0, -1, 64), OverflowError,
         "-1 is outside 0..4294967295 (unsigned, 32 bits)"),
        (lambda: ex.tile_to_host_packet(0, 2**32, 64), OverflowError,
         "4294967296 is outside 0..4294967295"),
        (lambda: ex.tile_to_host_packet(0, 2**64, 64), OverflowError, "18446744073709551616"),
        (lambda: ex.tile_to_host_packet(-(2**70), 0, 64), OverflowError, "(unsigned, 16 bits)"),
        (lambda: ex.tile_to_host_packet(65536, 0, 64), OverflowError, "outside 0..65535"),
        (lambda: ex.sans(256), OverflowError, "outside 0..255"),
        (lambda: ex.assemble_tile_to_host_coordinator_program(0, 2**64), OverflowError,
         "(unsigned, 64 bits)"),
        (lambda: ex.tile_to_host_packet(0, 1.0, 64), TypeError, "incompatible function"),
        (lambda: ex.tile_to_host_packet(0, "64", 64), TypeError, "incompatible function"),
        (lambda: ex.tile_to_host_packet(0, None, 64), TypeError, "incompatible function"),
        (lambda: ex.tile_to_host_packet(0, 64), TypeError, "incompatible function"),
        (lambda: ex.decode_host_packet_header((0xCC000200, 1)), TypeError, "incompatible"),
        (lambda: rt.build_host_layout(None), TypeError, "incompatible function"),
        (lambda: rt.HostTransfer(bytes=-4), OverflowError, "-4 is outside"),
        (lambda: rt.HostTransfer(direction=1), TypeError, "incompatible"),
        (lambda: pk.Binding(shape=[1, -1]), OverflowError, "-1 is outside"),
        (lambda: pk.Binding(slices=[pk.RegionSlice(size=2**64)]), OverflowError, "outside"),
        (lambda: setattr(rt.HostTransfer(), "physical_tile", 2**16), OverflowError, "65536"),
        (lambda: ex.tile_to_host_packet(0, np.int64(-64), 64), OverflowError, "-64 is outside"),
        (lambda: ex.tile_to_host_packet(0, np.float32(64), 64), TypeError, "incompatible"),
        # The staging calls take their two forms by position or keyword, and nothing else.
        (lambda: rt.stage_host_inputs(rt.HostPlacement(), rt.HostLayout(), [], bytearray(), 1),
         TypeError, "stage_host_inputs() takes stage_host_inputs(placement, layout, tensors, "
         "area) or stage_host_inputs(prepared, tensors, area)"),
        (lambda: rt.stage_host_inputs(rt.HostPlacement(), rt.HostLayout(), [], areas=b""),
         TypeError, "takes"),
        (lambda: rt.collect_host_outputs(rt.HostPlacement(), rt.HostLayout(), bytearray(), [],
                                         placement=1), TypeError, "takes"),
        (lambda: rt.stage_host_inputs(None, rt.HostLayout(), [], bytearray()), TypeError,
         "placement must be a HostPlacement, not NoneType"),
        (lambda: rt.collect_host_outputs(rt.HostPlacement(), "layout", bytearray(), []),
         TypeError, "layout must be a HostLayout, not str"),
        (lambda: rt.stage_host_inputs(rt.HostLayout(), [], bytearray()), TypeError,
         "prepared must be a PreparedHostExchange, not HostLayout"),
        (lambda: rt.stage_host_inputs(rt.HostPlacement(), rt.HostLayout(), 5, bytearray()),
         TypeError, "tensors must be a sequence of buffers, not int"),
        # A text is a str: bytes are refused, and a str that is not UTF-8 at once.
        (lambda: pk.Binding(name=b"\xff\xfe"), TypeError, "incompatible"),
        (lambda: pk.Binding(name=b"x"), TypeError, "incompatible"),
        (lambda: setattr(pk.Binding(), "dtype", b"u8"), TypeError, "incompatible"),
        (lambda: pk.Binding(name="\udcff"), korvo.TextError, "a text that is not UTF-8"),
        (lambda: setattr(pk.HostCall(), "name", "a\ud800"), ValueError, "surrogates not allowed"),
    ],
)
def test_refused(call, error, text):
    with pytest.raises(error) as caught:
        call()
    assert text in str(caught.value)


def test_numpy_integers_and_limits_are_accepted():
    assert ex.tile_to_host_packet(np.uint16(63), np.uint32(4), np.int64(60)) == \
        ex.tile_to_host_packet(63, 4, 60)
    assert ex.delay(2**32 - 1) == 0x40A00000 | 0x7FFFF
    assert rt.HostTransfer(physical_tile=2**16 - 1).physical_tile == 65535
    assert pk.RegionSlice(size=2**64 - 1).size == 2**64 - 1


def test_a_text_round_trips_and_a_refused_one_is_a_korvo_error():
    binding = pk.Binding(name="gewichte \u00fc\u2028", dtype="u8")
    assert (binding.name, repr(binding).startswith("Binding(name='gewichte \u00fc\\u2028'")) == \
        ("gewichte \u00fc\u2028", True)
    with pytest.raises(korvo.Error):
        pk.Binding(name="\udcff")


@pytest.mark.parametrize("error, builtins", [
    (korvo.RuntimeError, (RuntimeError,)), (korvo.TextError, (ValueError,)),
    (korvo.runtime.BufferSizeError, (RuntimeError, ValueError)),
])
def test_errors_named_like_builtins_are_those_builtins(error, builtins):
    assert issubclass(error, korvo.Error) and all(issubclass(error, b) for b in builtins)


def test_except_runtime_error_catches_the_runtime_error():
    try:
        rt.host_packet_size(rt.HostTransfer(direction=rt.HostDirection.ToHost))
    except RuntimeError as error:  # the builtin
        assert isinstance(error, korvo.RuntimeError) and error.message == str(error)
    else:
        raise AssertionError("nothing raised")


def test_the_staging_calls_take_keywords_in_any_order():
    graph = rt.ExecutableGraph(host_inputs=[pk.Binding(name="x", slices=[
        pk.RegionSlice(tile=1, tile_address=0x50000, size=64)])])
    layout, placement = rt.build_host_layout(graph), rt.place_host_bindings(graph)
    area, tensor = rt.HostExchangeArea(layout.protocol), np.full(64, 3, np.uint8)
    rt.stage_host_inputs(area=area, tensors=[tensor], layout=layout, placement=placement)
    start = placement.inputs.bindings[0].host_offset
    assert (np.asarray(area)[start:start + 64] == 3).all()
    rt.stage_host_inputs(placement, layout, area=area, tensors=[np.zeros(64, np.uint8)])
    assert (np.asarray(area)[start:start + 64] == 0).all()
