"""The host layout builder and the host program dispatch, with the runtime's errors."""

import pytest

import korvo
from korvo import exchange as ex
from korvo import package as pk
from korvo import runtime as rt

KIND = rt.RuntimeError.Kind


def example_graph(source_dir):
    return korvo.graph_file.read_graph_file(source_dir / "hostx/examples/graph.json")


def paging_graph():
    """One 4096-byte binding on tile 0 at 0x53000, as host output and host input."""
    binding = pk.Binding(name="large", dtype="u8", shape=[4096],
                         slices=[pk.RegionSlice(tile=0, tile_address=0x53000, file_offset=0,
                                                size=4096)])
    return rt.ExecutableGraph(host_inputs=[binding], host_outputs=[binding])


def test_a_binding_across_two_pages():
    layout = rt.build_host_layout(paging_graph())
    protocol = layout.protocol
    assert (len(protocol.pages), protocol.command_page, protocol.attach_order) == (3, 2, [2, 0, 1])
    assert layout.inputs[0] == rt.HostTransfer(direction=rt.HostDirection.CommandRead,
                                               physical_tile=0, tile_address=0x50000,
                                               host_offset=8192, bytes=4)
    to_tile = [t for t in layout.inputs if t.direction == rt.HostDirection.ToTile]
    assert [t.bytes for t in to_tile] == [1024, 1024, 1024, 960, 64]
    (to_host,) = [t for t in layout.outputs if t.direction == rt.HostDirection.ToHost]
    assert (to_host.host_offset, to_host.bytes) == (64, 4096)
    (call,) = protocol.calls
    assert (call.name, call.phases) == ("graph", 1 + len(layout.inputs) + len(layout.outputs))
    assert len(ex.plan_tile_to_host(0, 0x53000, 64, 4096)) == 17
    # 17 headers, the closing header and the xreq pair, two words each
    assert rt.host_packet_size(to_host) == 4 * 2 * 19 > ex.HOST_PACKET_ALIGNMENT
    assert rt.host_packet_size(layout.inputs[0]) == 24


def graph_with(size, file_offset=0, tile_address=0x50000, tile=0):
    binding = pk.Binding(name="x", slices=[pk.RegionSlice(tile=tile, tile_address=tile_address,
                                                          file_offset=file_offset, size=size)])
    return rt.ExecutableGraph(host_inputs=[binding])


def output_on(tile):
    binding = pk.Binding(name="y", slices=[pk.RegionSlice(tile=tile, tile_address=0x1000,
                                                          file_offset=0, size=64)])
    return rt.ExecutableGraph(host_outputs=[binding])


LAYOUT_REFUSALS = [
    (graph_with(0xFFFFFFFF), KIND.Narrowing, "integer value does not fit its narrower type"),
    (graph_with(2**63, file_offset=2**63), KIND.Message, "binding size overflow"),
    (graph_with(64, tile_address=0x50010), KIND.Exchange,
     "host exchange address or length is not encodable"),
    (graph_with(64, tile=4096), KIND.Exchange, "host exchange address or length is not encodable"),
    # no tile-to-host program can close its stream from these tiles
    (output_on(2048), KIND.Exchange, "host exchange address or length is not encodable"),
    (output_on(4095), KIND.Exchange, "host exchange address or length is not encodable"),
]


def test_an_output_on_the_last_tile_the_closing_read_names_is_laid_out():
    (to_host,) = rt.build_host_layout(output_on(2047)).outputs[1:]
    assert (to_host.physical_tile, to_host.bytes) == (2047, 64)


@pytest.mark.parametrize("graph, kind, message", LAYOUT_REFUSALS)
def test_layouts_refused(graph, kind, message):
    with pytest.raises(rt.RuntimeError) as caught:
        rt.build_host_layout(graph)
    error = caught.value
    assert isinstance(error, korvo.Error) and not isinstance(error, ex.ExchangeError)
    assert (error.kind, error.message, str(error)) == (kind, message, message)
    if kind == KIND.Exchange:
        wrapped = error.exchange_error
        assert isinstance(wrapped, ex.ExchangeError)
        assert (wrapped.variant, wrapped.message) == (ex.ExchangeError.Kind.HostPacket, message)
        assert error.diagnostic == "HostPacket"
    else:
        assert error.exchange_error is None and error.diagnostic == message


ADDRESSES = (rt.DEFAULT_PACKET_ADDRESS, rt.DEFAULT_COMMAND_ADDRESS, rt.DEFAULT_ZERO_READ_ADDRESS)


def transfer(direction, **fields):
    values = dict(physical_tile=5, tile_address=0x1000, host_offset=64, bytes=512)
    values.update(fields)
    return rt.HostTransfer(direction=direction, **values)


@pytest.mark.parametrize(
    "direction, role, expected",
    [
        (rt.HostDirection.CommandRead, rt.HostProgramRole.Complete,
         lambda: ex.assemble_host_command_read_program(0x50160, 0x50000, 64)),
        (rt.HostDirection.ToHost, rt.HostProgramRole.Complete,
         lambda: ex.assemble_tile_to_host_program(5, 0x1000, 64, 512, 0x50160, 0x50020)),
        (rt.HostDirection.ToHost, rt.HostProgramRole.Coordinator,
         lambda: ex.assemble_tile_to_host_coordinator_program(0x50160, 2)),
        (rt.HostDirection.ToHost, rt.HostProgramRole.Source,
         lambda: ex.assemble_tile_to_host_source_program(5, 0x1000, 64, 512, 0x50160, 0x50020)),
        (rt.HostDirection.ToTile, rt.HostProgramRole.Coordinator,
         lambda: ex.assemble_host_to_tile_coordinator_program(0x50160)),
    ],
)
def test_dispatch_calls_the_assembler_of_direction_and_role(direction, role, expected):
    assert rt.assemble_host_program(transfer(direction), role, *ADDRESSES) == expected()


@pytest.mark.parametrize("role", [rt.HostProgramRole.Coordinator, rt.HostProgramRole.Source])
def test_a_command_read_has_only_the_complete_program(role):
    with pytest.raises(rt.RuntimeError) as caught:
        rt.assemble_host_program(transfer(rt.HostDirection.CommandRead), role, *ADDRESSES)
    assert (caught.value.kind, caught.value.message) == (
        KIND.Message, "host program role does not match transfer direction")


def test_dispatch_passes_the_assemblers_error_on_unchanged():
    with pytest.raises(rt.RuntimeError) as caught:
        rt.assemble_host_program(transfer(rt.HostDirection.ToHost, host_offset=2),
                                 rt.HostProgramRole.Coordinator, *ADDRESSES)
    assert caught.value.exchange_error.variant == ex.ExchangeError.Kind.HostPacket
    with pytest.raises(rt.RuntimeError) as caught:
        # the data lies past what a send can read
        rt.host_packet_size(transfer(rt.HostDirection.ToHost, tile_address=0x100000))
    assert caught.value.exchange_error.variant == ex.ExchangeError.Kind.Schedule
    assert caught.value.exchange_error.payload == "send instruction operand"


def test_placement_of_the_example_graph(source_dir):
    graph = example_graph(source_dir)
    placement = rt.place_host_bindings(graph)
    assert placement.inputs == rt.HostDirectionPlacement(
        bindings=[rt.HostBindingPlacement(host_offset=64, image_offset=0, size=64),
                  rt.HostBindingPlacement(host_offset=128, image_offset=64, size=4096)],
        end=128 + 4096)
    assert placement.outputs.bindings == [rt.HostBindingPlacement(64, 0, 128)]
    layout = rt.build_host_layout(graph)
    starts = {t.host_offset for t in layout.inputs if t.direction == rt.HostDirection.ToTile}
    assert {b.host_offset for b in placement.inputs.bindings} <= starts


@pytest.mark.parametrize("graph, kind, message", [LAYOUT_REFUSALS[0], LAYOUT_REFUSALS[1]])
def test_placement_refuses_as_the_layout_does(graph, kind, message):
    with pytest.raises(rt.RuntimeError) as caught:
        rt.place_host_bindings(graph)
    assert (caught.value.kind, caught.value.message) == (kind, message)
