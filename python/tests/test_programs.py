"""Tile instruction words, the exchange program assemblers and their listing."""

import pytest

from korvo import exchange as ex

SCHEDULE = ex.ExchangeError.Kind.Schedule


@pytest.mark.parametrize(
    "word, expected",
    [
        (ex.encode_send(1, 3, 0x14058), 0x782A02C3),
        (ex.encode_send(0, 0, 0), 0x78000000),
        (ex.encode_send(63, 7, 0x3FFFF), 0x7FFFFFFF),
        (ex.setzi_m(8, 0x600), 0x19800600),
        (ex.setzi_m(8, 1), 0x19800001),
        (ex.put_special_from_m8(160), 0x438080A0),
        (ex.put_special_from_m8(166), 0x438080A6),
        (ex.sans(1), 0x40C00001),
        (ex.delay(72), 0x40A00048),
        (ex.delay(0x80000), 0x40A00000),
        (ex.delay(0x80001), 0x40A00001),
    ],
)
def test_instruction_words(word, expected):
    assert word == expected


@pytest.mark.parametrize("operands", [(64, 3, 0), (0, 8, 0), (0, 3, 0x40000)])
def test_send_refuses_operands_past_its_fields(operands):
    with pytest.raises(ex.ExchangeError) as caught:
        ex.encode_send(*operands)
    error = caught.value
    assert (error.variant, error.payload) == (SCHEDULE, "send instruction operand")
    assert str(error) == "exchange schedule is not encodable: send instruction operand"
    assert error.diagnostic == 'Schedule("send instruction operand")'


@pytest.mark.parametrize("operands", [(16, 0), (8, 0x100000)])
def test_setzi_refuses_operands_that_would_leave_their_field(operands):
    with pytest.raises(ValueError):
        ex.setzi_m(*operands)


@pytest.mark.parametrize(
    "word, mnemonic, operands, text",
    [
        (0x19800600, "setzi", ex.SetziInstruction(reg=8, immediate=0x600), "setzi m8, 0x600"),
        (0x438080A6, "put", ex.PutSpecialInstruction(0xA6), "put 0xa6, m8"),
        (0x782A02F3, "send", ex.SendInstruction(1, 3, 0x1405E),
         "send 2 words from 0x50178 (dir 3)"),
        (0x40C00001, "sans", ex.SansInstruction(1), "sans 1"),
        (0x40A00048, "delay", ex.DelayInstruction(72), "delay 72"),
        (0x4180000F, "fixed", ex.FixedInstruction(0x4180000F), "fixed 0x4180000f"),
        (0x43A00000, "end", ex.FixedInstruction(0x43A00000), "end"),
        (0x12345678, ".word", ex.RawWord(0x12345678), ".word 0x12345678"),
    ],
)
def test_disassembly(word, mnemonic, operands, text):
    line = ex.disassemble_instruction(word)
    assert (line.word, line.mnemonic, line.operands, line.text) == (word, mnemonic, operands, text)
    assert ex.decode_instruction(word) == operands


COMMAND_READ_WORDS = [
    0x19800600, 0x438080A0, 0x4180000F, 0x19800001, 0x438080A6, 0x782A02C3, 0x782A02E3,
    0x41800000, 0x19800640, 0x438080A0, 0x41800003, 0x40A00048, 0x780A0003, 0x43A00000,
]


def test_command_read_program():
    program = ex.assemble_host_command_read_program(0x50160, 0x50000, 0)
    assert program == ex.TileToHostProgram(
        instructions=COMMAND_READ_WORDS, packet_words=[1, 0, 0, 0, 0xCC000200, 0x00000001])
    assert ex.assemble_host_command_read_program(0x50160, 0x50000, 64).packet_words[-1] == 0x101
    assert len(ex.assemble_host_command_read_program(0xFFFE8, 0x53FE0, 0).instructions) == 14


@pytest.mark.parametrize(
    "arguments, variant",
    [
        ((0x50164, 0x50000, 0), ex.ExchangeError.Kind.HostPacket),
        ((0x50160, 0x50010, 0), ex.ExchangeError.Kind.HostPacket),
        ((0x50160, 0x4FFE0, 0), ex.ExchangeError.Kind.HostPacket),
        ((0x50160, 0x54000, 0), ex.ExchangeError.Kind.HostPacket),
        ((0x50160, 0x50000, 2), ex.ExchangeError.Kind.HostPacket),
        ((0xFFFF0, 0x50000, 0), SCHEDULE),
        ((0x100000, 0x50010, 0), ex.ExchangeError.Kind.HostPacket),  # the header comes first
        ((0xFFFF4, 0x50000, 0), ex.ExchangeError.Kind.HostPacket),  # alignment comes first
    ],
)
def test_command_read_program_refusals(arguments, variant):
    with pytest.raises(ex.ExchangeError) as caught:
        ex.assemble_host_command_read_program(*arguments)
    assert caught.value.variant == variant


def test_complete_program_is_coordinator_then_source():
    complete = ex.assemble_tile_to_host_program(5, 0x1000, 64, 512, 0x50160, 0x50020)
    source = ex.assemble_tile_to_host_source_program(5, 0x1000, 64, 512, 0x50160, 0x50020)
    chunks = ex.plan_tile_to_host(5, 0x1000, 64, 512)
    coordinator = ex.assemble_tile_to_host_coordinator_program(0x50160, len(chunks))
    assert complete.instructions == coordinator.instructions + source.instructions
    assert coordinator.instructions == ex.tile_to_host_coordinator_instructions(
        0x50160 + 8 * (len(chunks) + 1))
    assert source.instructions == ex.tile_to_host_source_instructions(chunks, 0x50160)
    assert complete.packet_words == ex.tile_to_host_packet_words(5, 0x1000, 64, 512, 0x50020, True)


def test_host_to_tile_programs():
    complete = ex.assemble_host_to_tile_program(63, 0x53000, 64, 64, 0x50160)
    header = ex.host_to_tile_packet(63, 0x53000, 64, 64)
    assert complete.packet_words == [1, 0, 0, 0, header.word0, header.word1]
    assert complete.instructions[-1] == ex.EXCHANGE_PROGRAM_END
    coordinator = ex.assemble_host_to_tile_coordinator_program(0x50160)
    receiver = ex.assemble_host_to_tile_receiver_program(63, 0x53000, 64, 64, 0x50160)
    assert coordinator.packet_words[:2] == [1, 0]
    assert ex.setzi_m(8, ex.host_tile_mux(63)) in receiver.instructions
    with pytest.raises(ex.ExchangeError):
        ex.assemble_host_to_tile_program(63, 0x53000, 64, 2048, 0x50160)  # more than one chunk


def test_listing_matches_the_golden_listing_of_the_libraries(source_dir):
    program = ex.assemble_tile_to_host_program(5, 0x1000, 64, 512, 0x50160, 0x50020)
    description = ex.describe_program(program, 0x50160)
    golden = source_dir / "korvo-exchange/tests/golden/tile_to_host_program.txt"
    assert ex.program_description_text(description) == golden.read_text()
    first_send = next(line for line in description.lines if line.sent is not None)
    assert first_send.sent.kind == ex.SentWordsKind.ControlPair
    assert first_send.sent.packet_words == [2, 0]
    headers = [line.sent.header for line in description.lines
               if line.sent is not None and line.sent.kind == ex.SentWordsKind.Header]
    assert [h.host_offset for h in headers] == [64, 320, 0]
    with pytest.raises(ex.ExchangeError):
        ex.describe_program(program, 0x50164)
