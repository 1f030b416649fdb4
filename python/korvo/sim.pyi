# Type stubs of korvo.sim, a submodule of the extension korvo._korvo.
from _typeshed import ReadableBuffer, WriteableBuffer
from korvo._bases import Record
from typing import List

import korvo
import korvo.exchange

MODEL_TILE_COUNT: int
TILE_MEMORY_BYTES: int

class ControlPair(Record):
    __match_args__ = ('site', 'value')
    site: ExchangeSite
    value: int
    def __init__(self, site: ExchangeSite = ..., value: int = ...) -> None: ...

class ExchangeLog(Record):
    __match_args__ = ('packets', 'control_pairs', 'command_words')
    command_words: List[ForwardedCommandWord]
    control_pairs: List[ControlPair]
    packets: List[ExchangedPacket]
    def __init__(self, packets: List[ExchangedPacket] = ..., control_pairs: List[ControlPair] = ..., command_words: List[ForwardedCommandWord] = ...) -> None: ...

class ExchangeModel:
    """The model over the bytes of `area`, used in place and held for the model's life."""

    def __init__(self, area: WriteableBuffer) -> None: ...
    def read_memory(self, tile: int, address: int, out: WriteableBuffer) -> None: ...
    def run_program(self, tile: int, program: korvo.exchange.TileToHostProgram, packet_address: int) -> None: ...
    def write_memory(self, tile: int, address: int, data: ReadableBuffer) -> None: ...
    @property
    def area(self) -> WriteableBuffer: ...
    @property
    def log(self) -> ExchangeLog: ...
    @property
    def runs(self) -> int: ...
    @property
    def touched_bytes(self) -> int: ...

class ExchangeSite(Record):
    __match_args__ = ('run', 'tile', 'instruction')
    instruction: int
    run: int
    tile: int
    def __init__(self, run: int = ..., tile: int = ..., instruction: int = ...) -> None: ...

class ExchangedPacket(Record):
    __match_args__ = ('site', 'header')
    header: korvo.exchange.DecodedHostPacketHeader
    site: ExchangeSite
    def __init__(self, site: ExchangeSite = ..., header: korvo.exchange.DecodedHostPacketHeader = ...) -> None: ...

class ForwardedCommandWord(Record):
    __match_args__ = ('site', 'address', 'value')
    address: int
    site: ExchangeSite
    value: int
    def __init__(self, site: ExchangeSite = ..., address: int = ..., value: int = ...) -> None: ...

class ModelError(korvo.Error):
    """A break of what the words of an exchange promise; str() is its message."""

    tile: int
    instruction: int
    word: int
    expected: str
    message: str

class TileMemoryRangeError(korvo.Error):
    """A tile memory access outside the model's tiles."""

    tile: int
    address: int
    bytes: int
