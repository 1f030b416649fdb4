"""The records as Python values: construction, repr, equality, copies."""

import copy

import pytest

from korvo import compiler as kc
from korvo import exchange as ex
from korvo import package as pk
from korvo import runtime as rt

NAMESPACE = {"HostDirection": rt.HostDirection, "HostTransfer": rt.HostTransfer,
             "Binding": pk.Binding, "RegionSlice": pk.RegionSlice,
             "HostPacketHeader": ex.HostPacketHeader, "HostTransferChunk": ex.HostTransferChunk,
             "Schedule": kc.Schedule, "Exchange": kc.Exchange, "Transfer": kc.Transfer,
             "TensorId": kc.TensorId, "Allocation": kc.Allocation,
             "ExchangeStaging": kc.ExchangeStaging}

RECORDS = [
    rt.HostTransfer(direction=rt.HostDirection.ToTile, physical_tile=63, tile_address=0x53000,
                    host_offset=64, bytes=64),
    pk.Binding(name="tokens", dtype="u32", shape=[16],
               slices=[pk.RegionSlice(tile=63, tile_address=0x53000, file_offset=0, size=64)]),
    ex.HostTransferChunk(tile_address=0x50000, host_offset=0, bytes=4,
                         header=ex.HostPacketHeader(0xCC000200, 1)),
    kc.Schedule(phases=[kc.Exchange(transfers=[kc.Transfer(1, 2, kc.TensorId(3), 64)])],
                allocations=[kc.Allocation(kind=kc.ExchangeStaging(phase=1))], tile_count=4,
                peak_sram={0: 1024}),
]


def test_repr_is_readable():
    assert repr(RECORDS[0]) == ("HostTransfer(direction=HostDirection.ToTile, physical_tile=63, "
                                "tile_address=0x53000, host_offset=64, bytes=64)")
    assert repr(RECORDS[2].header) == "HostPacketHeader(word0=0xcc000200, word1=0x1)"


@pytest.mark.parametrize("record", RECORDS, ids=lambda r: type(r).__name__)
def test_repr_evaluates_to_an_equal_record(record):
    assert eval(repr(record), NAMESPACE) == record


@pytest.mark.parametrize("record", RECORDS, ids=lambda r: type(r).__name__)
def test_copies_are_deep_and_equal(record):
    for duplicate in (copy.copy(record), copy.deepcopy(record)):
        assert duplicate == record and duplicate is not record


def test_fields_compare_and_change_as_values():
    transfer = copy.copy(RECORDS[0])
    transfer.bytes = 128
    assert transfer != RECORDS[0] and RECORDS[0].bytes == 64
    assert transfer != "HostTransfer" and transfer != None  # noqa: E711
    assert rt.HostTransfer() == rt.HostTransfer(rt.HostDirection.CommandRead, 0, 0, 0, 0)
    binding = copy.deepcopy(RECORDS[1])
    binding.slices = [pk.RegionSlice(size=1)]  # a list field is changed by assigning it whole
    assert binding.slices == [pk.RegionSlice(size=1)]
    with pytest.raises(TypeError):
        hash(transfer)


def test_variants_of_the_schedule():
    schedule = RECORDS[3]
    assert isinstance(schedule.phases[0], kc.Exchange)
    schedule.phases = [kc.Compute(op=kc.OpId(7)), kc.Exchange()]
    assert [isinstance(p, c) for p, c in zip(schedule.phases, [kc.Compute, kc.Exchange])] == [True] * 2
    assert schedule.allocations[0].kind == kc.ExchangeStaging(phase=1)
    assert schedule.peak_sram == {0: 1024}


def test_an_element_read_outlives_a_new_list_and_nested_records_change_in_place():
    binding = copy.deepcopy(RECORDS[1])
    element = binding.slices[0]
    binding.slices = []
    assert element.size == 64  # a copy, not a view into the old list
    chunk = copy.deepcopy(RECORDS[2])
    chunk.header.word1 = 2
    assert chunk.header == ex.HostPacketHeader(0xCC000200, 2)
