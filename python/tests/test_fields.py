"""No write to a record is lost: a list field, and a record read from a list, optional or
variant field, refuse to be changed in place and say how; a record field changes in place."""

import copy
import inspect

import pytest

import korvo
from korvo import compiler as kc
from korvo import exchange as ex
from korvo import package as pk
from korvo import runtime as rt
from korvo import sim
from korvo._fields import FieldList

# An item of every list field of every record: an int, or a record of the field's class.
ITEMS = {
    (ex.TileToHostProgram, "instructions"): 1, (ex.TileToHostProgram, "packet_words"): 1,
    (ex.SentWords, "packet_words"): 1, (ex.ProgramDescription, "lines"): ex.ProgramLine(),
    (pk.Binding, "shape"): 1, (pk.Binding, "slices"): pk.RegionSlice(),
    (pk.HostCall, "inputs"): pk.HostSlice(), (pk.HostCall, "outputs"): pk.HostSlice(),
    (pk.HostExchange, "pages"): pk.HostPage(), (pk.HostExchange, "attach_order"): 1,
    (pk.HostExchange, "calls"): pk.HostCall(),
    (kc.Layout, "tiles"): 1, (kc.SpecializationKey, "shape"): 1,
    (kc.KernelCommand, "inputs"): kc.TensorId(), (kc.Exchange, "transfers"): kc.Transfer(),
    (kc.Compute, "commands"): kc.KernelCommand(), (kc.Schedule, "layouts"): kc.Layout(),
    (kc.Schedule, "phases"): kc.Exchange(), (kc.Schedule, "allocations"): kc.Allocation(),
    (rt.InitialBuffer, "words"): 1, (rt.ExecutableGraph, "initial_buffers"): rt.InitialBuffer(),
    (rt.ExecutableGraph, "outputs"): pk.Binding(), (rt.ExecutableGraph, "host_inputs"): pk.Binding(),
    (rt.ExecutableGraph, "host_outputs"): pk.Binding(),
    (rt.HostDirectionPlacement, "bindings"): rt.HostBindingPlacement(),
    (rt.HostLayout, "inputs"): rt.HostTransfer(), (rt.HostLayout, "outputs"): rt.HostTransfer(),
    (sim.ExchangeLog, "packets"): sim.ExchangedPacket(),
    (sim.ExchangeLog, "control_pairs"): sim.ControlPair(),
    (sim.ExchangeLog, "command_words"): sim.ForwardedCommandWord(),
    (sim.LayoutRun, "conflicts"): sim.LayoutConflict(), (sim.LayoutRun, "outputs"): b"1",
    (sim.LayoutRun, "programs"): sim.ProgramRun(),
}


def records():
    for module in (ex, pk, kc, rt, sim, korvo.graph_file):
        for _, cls in inspect.getmembers(module, inspect.isclass):
            if hasattr(cls, "__match_args__") and not hasattr(cls, "__members__"):
                yield cls


def test_the_table_names_every_list_field():
    fields = {(cls, name) for cls in records() for name in cls.__match_args__
              if isinstance(getattr(cls(), name), FieldList)}
    assert fields == set(ITEMS)


@pytest.mark.parametrize("cls, name", ITEMS, ids=lambda v: v if isinstance(v, str) else v.__name__)
def test_a_list_field_refuses_changes_in_place_and_takes_a_whole_list(cls, name):
    item = ITEMS[cls, name]
    record = cls(**{name: [item]})
    field = getattr(record, name)
    origin = f"{cls.__qualname__}.{name}"
    for change in (lambda: field.append(item), lambda: field.extend([item]),
                   lambda: field.insert(0, item), lambda: field.pop(),
                   lambda: field.__setitem__(0, item), lambda: field.__delitem__(0),
                   lambda: field.clear()):
        with pytest.raises(TypeError, match=f"{origin} is a read-only copy of the list"):
            change()
    if hasattr(type(item), "__match_args__") and type(item).__match_args__:
        first = type(item).__match_args__[0]
        with pytest.raises(AttributeError, match=f"from {origin} is a read-only copy"):
            setattr(field[0], first, getattr(field[0], first))
        changeable = copy.copy(field[0])  # a copy of the item can be changed ...
        setattr(changeable, first, getattr(item, first))
    setattr(record, name, field + [item])  # ... and the field is changed by assigning it whole
    assert getattr(record, name) == [item, item] and getattr(record, name) == (item, item)
    record_again = cls(**{name: [item]})
    setattr(record_again, name, getattr(record_again, name) + [item])
    assert record_again == record
    assert copy.deepcopy(field) == [item] and type(copy.deepcopy(field)) is list


def test_the_reproducers_write_to_the_owner_or_raise():
    layout = rt.HostLayout(inputs=[rt.HostTransfer(host_offset=0)])
    with pytest.raises(AttributeError, match="HostTransfer from HostLayout.inputs"):
        layout.inputs[0].host_offset = 64
    with pytest.raises(TypeError, match="HostLayout.inputs is a read-only copy"):
        layout.inputs.append(rt.HostTransfer())
    layout.inputs += [rt.HostTransfer(host_offset=64)]  # assigns the whole list
    assert [t.host_offset for t in layout.inputs] == [0, 64]
    layout.protocol.startup_mark = 5  # a record field is changed in place
    layout.protocol.calls = [pk.HostCall(name="c")]
    assert layout.protocol.startup_mark == 5 and layout.protocol.calls[0].name == "c"
    with pytest.raises(AttributeError, match="HostCall from HostExchange.calls"):
        layout.protocol.calls[0].name = "d"


# Records read from optional and variant fields, and records nested in read-only records.
@pytest.mark.parametrize("owner, read, write, origin", [
    (sim.LayoutRun(mismatch=sim.Mismatch()), lambda r: r.mismatch, "tile", "LayoutRun.mismatch"),
    (sim.LayoutConflict(other=sim.SliceRef()), lambda r: r.other, "slice", "LayoutConflict.other"),
    (kc.Allocation(kind=kc.ExchangeStaging(phase=1)), lambda r: r.kind, "phase", "Allocation.kind"),
    (kc.Schedule(phases=[kc.Exchange()]), lambda r: r.phases[0], "transfers", "Schedule.phases"),
    (sim.LayoutRun(conflicts=[sim.LayoutConflict()]), lambda r: r.conflicts[0].slice, "binding",
     "LayoutRun.conflicts"),
    (ex.ProgramDescription(lines=[ex.ProgramLine(sent=ex.SentWords())]),
     lambda r: r.lines[0].sent, "count", "ProgramDescription.lines"),
], ids=lambda v: v if isinstance(v, str) else "")
def test_a_record_read_as_a_copy_refuses_to_be_set(owner, read, write, origin):
    with pytest.raises(AttributeError, match=f"from {origin} is a read-only copy: change {origin}"):
        setattr(read(owner), write, getattr(read(owner), write))
    assert read(owner) == copy.copy(read(owner))


def graph_of_one_input():
    return rt.ExecutableGraph(host_inputs=[pk.Binding(name="x", slices=[
        pk.RegionSlice(tile=1, tile_address=0x50000, size=64)])])


# Properties of objects that hand out copies of what they keep, which cannot be set.
@pytest.mark.parametrize("read, origin", [
    (lambda: rt.prepare_host_exchange(graph_of_one_input()).layout,
     "PreparedHostExchange.layout"),
    (lambda: rt.prepare_host_exchange(graph_of_one_input()).placement,
     "PreparedHostExchange.placement"),
    (lambda: rt.HostExchangeSession(graph_of_one_input()).layout, "HostExchangeSession.layout"),
    (lambda: sim.ExchangeModel(bytearray(64)).log, "ExchangeModel.log"),
], ids=lambda v: v if isinstance(v, str) else "")
def test_a_copy_handed_out_by_a_property_refuses_changes_and_says_it_cannot_change(read, origin):
    record = read()
    first = type(record).__match_args__[0]
    with pytest.raises(AttributeError, match=f"from {origin} is a read-only copy: {origin} "
                                             "cannot be changed"):
        setattr(record, first, getattr(record, first))
    lists = [getattr(record, f) for f in type(record).__match_args__
             if isinstance(getattr(record, f), FieldList)]
    for field in lists:
        with pytest.raises(TypeError, match=f"{origin} is a read-only copy of the list: it "
                                            "cannot be changed"):
            field.append(None)
    changeable = copy.copy(record)
    setattr(changeable, first, getattr(record, first))
    assert changeable == record
