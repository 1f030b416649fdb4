"""Transfer planning: chunks that never cross a host page, with their headers."""

import pytest

from korvo import exchange as ex


def test_tile_to_host_plan_of_a_page_from_offset_64():
    chunks = ex.plan_tile_to_host(0, 0x53000, 64, 4096)
    assert [c.bytes for c in chunks] == [256] * 15 + [192, 64]
    assert [c.host_offset for c in chunks[:15]] == list(range(64, 3649, 256))
    assert (chunks[15].host_offset, chunks[16].host_offset, chunks[16].tile_address) == (
        3904, 4096, 0x53FC0)
    assert {c.header.word0 for c in chunks} == {0xA0000000}
    assert (chunks[0].header.word1, chunks[-1].header.word1) == (0x00000014, 0x00000401)


def test_host_to_tile_plan_of_a_page_from_offset_64():
    chunks = ex.plan_host_to_tile(0, 0x53000, 64, 4096)
    assert [(c.bytes, c.tile_address, c.header.word0, c.header.word1) for c in chunks] == [
        (1024, 0x53000, 0xEC000380, 0x00000010),
        (1024, 0x53400, 0xEC0003A0, 0x00000110),
        (1024, 0x53800, 0xEC0003C0, 0x00000210),
        (960, 0x53C00, 0xEC0003E0, 0x0000031F),
        (64, 0x53FC0, 0xEC0003FE, 0x00000401),
    ]
    first = chunks[0]
    assert first == ex.HostTransferChunk(tile_address=0x53000, host_offset=64, bytes=1024,
                                         header=ex.HostPacketHeader(0xEC000380, 0x00000010))


@pytest.mark.parametrize(
    "host_offset, nbytes, sizes",
    [(4, 100, [32, 32, 36]), (32, 128, [32, 64, 32]), (4080, 64, [16, 48])],
)
def test_tile_to_host_chunk_sizes(host_offset, nbytes, sizes):
    assert [c.bytes for c in ex.plan_tile_to_host(0, 0, host_offset, nbytes)] == sizes


@pytest.mark.parametrize(
    "plan, arguments",
    [
        (ex.plan_host_to_tile, (0, 0x50000, 4080, 64)),  # second chunk off the 32-byte grid
        (ex.plan_host_to_tile, (0, 0x50000, 0, 0)),
        (ex.plan_host_to_tile, (0, 0x50010, 0, 64)),
        (ex.plan_tile_to_host, (0, 0, 0, 0)),
        (ex.plan_tile_to_host, (0, 2, 0, 64)),
        (ex.plan_tile_to_host, (0, 0, 0xFFFFFFC0, 64)),  # the offset cannot advance past it
    ],
)
def test_plans_refused(plan, arguments):
    with pytest.raises(ex.ExchangeError) as caught:
        plan(*arguments)
    assert caught.value.variant == ex.ExchangeError.Kind.HostPacket


def test_tile_to_host_packet_words():
    words = [0xA01F8000, 0x80000011, 0xCC1F8201, 0x80000000, 2, 0]
    assert ex.tile_to_host_packet_words(63, 0x53000, 64, 64, 0x50020, True) == words
    assert ex.tile_to_host_packet_words(63, 0x53000, 64, 64, 0x50020, False) == words[:4]
