"""Host packet headers and their decoder, on the worked words of the headers."""

import pytest

import korvo
from korvo import exchange as ex

HOST_PACKET = ex.ExchangeError.Kind.HostPacket
HOST_PACKET_MESSAGE = "host exchange address or length is not encodable"


@pytest.mark.parametrize(
    "encode, arguments, words",
    [
        (ex.host_to_tile_packet, (0, 0x50000, 0, 4), (0xCC000200, 0x00000001)),
        (ex.host_to_tile_packet, (63, 0x53000, 64, 64), (0xEC1F8380, 0x80000011)),
        (ex.host_to_tile_packet, (63, 0x53000, 4096, 1024), (0xEC1F8380, 0x80000400)),
        (ex.host_to_tile_packet, (0, 0x53FE0, 0, 64), (0xEC0003FF, 0x00000001)),
        (ex.tile_to_host_packet, (2, 64, 256), (0xA0010000, 0x00000014)),
        (ex.tile_to_host_packet, (63, 4, 60), (0x801F8000, 0x8000001F)),
        (ex.tile_to_host_packet, (4095, 0, 4), (0x87FF8000, 0x80000001)),
        (ex.zero_byte_read_packet, (0, 0x50020), (0xCC000201, 0x00000000)),
        (ex.zero_byte_read_packet, (63, 0x50020), (0xCC1F8201, 0x80000000)),
    ],
)
def test_encoders_give_the_worked_words(encode, arguments, words):
    assert encode(*arguments) == ex.HostPacketHeader(*words)


@pytest.mark.parametrize(
    "encode, arguments",
    [
        (ex.host_to_tile_packet, (0, 0x54000, 0, 4)),
        (ex.host_to_tile_packet, (0, 0x4FFE0, 0, 4)),
        (ex.host_to_tile_packet, (0, 0x50010, 0, 4)),
        (ex.host_to_tile_packet, (2048, 0x50000, 0, 4)),
        (ex.tile_to_host_packet, (4096, 0, 4)),
        (ex.tile_to_host_packet, (0, 2, 8)),
        (ex.zero_byte_read_packet, (2048, 0x50020)),
    ],
)
def test_encoders_refuse_what_a_header_cannot_carry(encode, arguments):
    with pytest.raises(ex.ExchangeError) as caught:
        encode(*arguments)
    error = caught.value
    assert isinstance(error, korvo.Error)
    assert (error.variant, error.payload) == (HOST_PACKET, None)
    assert error.message == str(error) == HOST_PACKET_MESSAGE
    assert error.diagnostic == "HostPacket"


def test_host_tile_mux():
    muxes = {0: 0x600, 2: 0x600, 1: 0x601, 3: 0x601, 63: 0x63D, 4095: 0x15FD}
    assert {tile: ex.host_tile_mux(tile) for tile in muxes} == muxes
    with pytest.raises(ex.ExchangeError):
        ex.host_tile_mux(4096)


@pytest.mark.parametrize(
    "host_offset, nbytes, size",
    [(0, 60, ex.HostPacketSize.Short), (0, 64, ex.HostPacketSize.Long),
     (0, 1024, ex.HostPacketSize.Long), (32, 64, None), (0, 62, None), (2, 8, None),
     (0, 0, None), (0, 1088, None)],
)
def test_size_classes(host_offset, nbytes, size):
    if size is None:
        with pytest.raises(ex.ExchangeError):
            ex.host_packet_size(host_offset, nbytes)
    else:
        assert ex.host_packet_size(host_offset, nbytes) == size


def test_decoder_reads_back_each_kind():
    to_tile = ex.decode_host_packet_header(ex.host_to_tile_packet(63, 0x53000, 4096, 1024))
    assert to_tile == ex.DecodedHostPacketHeader(
        kind=ex.HostPacketKind.HostToTile, size=ex.HostPacketSize.Long, physical_tile=63,
        exchange_address=384, tile_address=0x53000, host_offset=4096, bytes=1024)
    assert ex.host_packet_header_text(to_tile) == (
        "host-to-tile long, tile 63, tile address 0x53000 (exchange address 384), "
        "host offset 4096, 1024 bytes")

    to_host = ex.decode_host_packet_header(ex.tile_to_host_packet(5, 64, 256))
    assert (to_host.kind, to_host.physical_tile, to_host.host_offset, to_host.bytes) == (
        ex.HostPacketKind.TileToHost, 5, 64, 256)
    assert to_host.tile_address is None and to_host.exchange_address is None

    closing = ex.decode_host_packet_header(ex.zero_byte_read_packet(5, 0x50020))
    assert (closing.kind, closing.tile_address, closing.bytes) == (
        ex.HostPacketKind.ZeroByteRead, 0x50020, 0)


def test_decoder_refuses_a_header_no_encoder_makes():
    with pytest.raises(ex.ExchangeError) as caught:
        ex.decode_host_packet_header(ex.HostPacketHeader(0x90000000, 0x14))
    assert caught.value.variant == HOST_PACKET
