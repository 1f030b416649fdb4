# Type stubs of korvo.sim, a submodule of the extension korvo._korvo.
from _typeshed import ReadableBuffer, WriteableBuffer
from korvo._bases import Copyable, Enumeration, Extension, Record
from typing import Any, Callable, ClassVar, List, Optional, Sequence, overload

import korvo
import korvo.exchange
import korvo.package
import korvo.runtime

MODEL_TILE_COUNT: int
TILE_MEMORY_BYTES: int

class ComputeMemory(Extension):
    """The tile memories as a compute hook sees them; only a ModelDevice makes one."""

    def __init__(self, *args: Any, **kwargs: Any) -> None: ...
    def view(self, tile: int, address: int, bytes: int, dtype: Any = 'uint8') -> Any: ...

class ModelDevice(Extension):
    """The exchange model as a device for a Session, with `compute` standing in for the kernels."""

    def __init__(self, compute: Optional[Callable[[ComputeMemory], None]] = None) -> None: ...
    @property
    def log(self) -> ExchangeLog: ...

class ControlPair(Record):
    __match_args__ = ('site', 'value')
    site: ExchangeSite
    value: int
    def __init__(self, site: ExchangeSite = ..., value: int = ...) -> None: ...

class ExchangeLog(Record):
    __match_args__ = ('packets', 'control_pairs', 'command_words')
    command_words: Sequence[ForwardedCommandWord]
    control_pairs: Sequence[ControlPair]
    packets: Sequence[ExchangedPacket]
    def __init__(self, packets: Sequence[ExchangedPacket] = ..., control_pairs: Sequence[ControlPair] = ..., command_words: Sequence[ForwardedCommandWord] = ...) -> None: ...

class ExchangeModel(Extension):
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

class RunError(korvo.Error):
    """Why a layout could not be run to the end; str() is its message."""

    class Kind(Enumeration):
        CommandWord: ClassVar[RunError.Kind] = ...
        Layout: ClassVar[RunError.Kind] = ...
        Model: ClassVar[RunError.Kind] = ...
        NoRoom: ClassVar[RunError.Kind] = ...
        Placement: ClassVar[RunError.Kind] = ...
        Program: ClassVar[RunError.Kind] = ...
        Staging: ClassVar[RunError.Kind] = ...
        Tensors: ClassVar[RunError.Kind] = ...

    kind: RunError.Kind
    runtime_error: Optional[korvo.runtime.RuntimeError]
    model_error: Optional[ModelError]
    finding: Optional[LayoutFinding]
    # The transfer whose program failed (or whose command read did not deliver), the tile it
    # was to run on, and for NoRoom the bytes of its packet area.
    transfer: Optional[int]
    tile: Optional[int]
    packet_bytes: Optional[int]
    message: str

class HostStage(Enumeration):
    Input: ClassVar[HostStage] = ...
    Output: ClassVar[HostStage] = ...

class ConflictKind(Enumeration):
    CommandWord: ClassVar[ConflictKind] = ...
    OverlappingSlices: ClassVar[ConflictKind] = ...

class SliceRef(Record):
    __match_args__ = ('stage', 'binding', 'slice')
    binding: int
    slice: int
    stage: HostStage
    def __init__(self, stage: HostStage = ..., binding: int = ..., slice: int = ...) -> None: ...

class LayoutConflict(Record):
    __match_args__ = ('kind', 'tile', 'tile_address', 'bytes', 'slice', 'other', 'command_read')
    bytes: int
    command_read: Optional[int]
    kind: ConflictKind
    other: Optional[SliceRef]
    slice: SliceRef
    tile: int
    tile_address: int
    def __init__(self, kind: ConflictKind = ..., tile: int = ..., tile_address: int = ..., bytes: int = ..., slice: SliceRef = ..., other: Optional[SliceRef] = ..., command_read: Optional[int] = ...) -> None: ...

class Mismatch(Record):
    class Kind(Enumeration):
        AreaWrite: ClassVar[Mismatch.Kind] = ...
        Input: ClassVar[Mismatch.Kind] = ...
        Output: ClassVar[Mismatch.Kind] = ...
        TileWrite: ClassVar[Mismatch.Kind] = ...

    __match_args__ = ('kind', 'slice', 'byte_offset', 'host_slice', 'host_offset', 'tile', 'tile_address', 'transfer', 'chunk', 'instruction', 'expected', 'found')
    byte_offset: int
    chunk: Optional[int]
    expected: bytes
    found: bytes
    host_offset: int
    host_slice: Optional[int]
    instruction: Optional[int]
    kind: Mismatch.Kind
    slice: Optional[SliceRef]
    tile: int
    tile_address: int
    transfer: Optional[int]
    def __init__(self, kind: Mismatch.Kind = ..., slice: Optional[SliceRef] = ..., byte_offset: int = ..., host_slice: Optional[int] = ..., host_offset: int = ..., tile: int = ..., tile_address: int = ..., transfer: Optional[int] = ..., chunk: Optional[int] = ..., instruction: Optional[int] = ..., expected: bytes = ..., found: bytes = ...) -> None: ...

class RunOptions(Copyable):
    __match_args__ = ('split',)
    split: bool
    def __init__(self, split: bool = ...) -> None: ...

class ProgramRun(Record):
    __match_args__ = ('stage', 'transfer', 'role', 'tile', 'packet_address')
    packet_address: int
    role: korvo.runtime.HostProgramRole
    stage: HostStage
    tile: int
    transfer: int
    def __init__(self, stage: HostStage = ..., transfer: int = ..., role: korvo.runtime.HostProgramRole = ..., tile: int = ..., packet_address: int = ...) -> None: ...

class LayoutRun(Copyable):
    __match_args__ = ('conflicts', 'mismatch', 'input_bytes', 'output_bytes', 'outputs', 'programs', 'log')
    conflicts: Sequence[LayoutConflict]
    input_bytes: int
    log: ExchangeLog
    mismatch: Optional[Mismatch]
    output_bytes: int
    outputs: Sequence[bytes]
    programs: Sequence[ProgramRun]
    def __init__(self, conflicts: Sequence[LayoutConflict] = ..., mismatch: Optional[Mismatch] = ..., input_bytes: int = ..., output_bytes: int = ..., outputs: Sequence[bytes] = ..., programs: Sequence[ProgramRun] = ..., log: ExchangeLog = ...) -> None: ...
    def verified(self) -> bool: ...

class LayoutFinding(Record):
    __match_args__ = ('field', 'problem', 'rule')
    field: str
    problem: str
    rule: str
    def __init__(self, field: str = ..., problem: str = ..., rule: str = ...) -> None: ...
    def text(self) -> str: ...

def check_host_layout(graph: korvo.runtime.ExecutableGraph, layout: korvo.runtime.HostLayout) -> Optional[LayoutFinding]: ...
def find_layout_conflicts(graph: korvo.runtime.ExecutableGraph, layout: korvo.runtime.HostLayout) -> List[LayoutConflict]: ...
def conflict_text(graph: korvo.runtime.ExecutableGraph, conflict: LayoutConflict) -> str: ...
def slice_text(graph: korvo.runtime.ExecutableGraph, slice: SliceRef) -> str: ...
def mismatch_text(graph: korvo.runtime.ExecutableGraph, mismatch: Mismatch) -> str: ...
def zero_tensors(bindings: List[korvo.package.Binding]) -> List[bytes]: ...
def seeded_tensors(bindings: List[korvo.package.Binding], seed: int) -> List[bytes]: ...
@overload
def run_host_layout(graph: korvo.runtime.ExecutableGraph, layout: korvo.runtime.HostLayout, inputs: Sequence[ReadableBuffer], outputs: Sequence[ReadableBuffer], options: RunOptions = ...) -> LayoutRun: ...
@overload
def run_host_layout(graph: korvo.runtime.ExecutableGraph, prepared: korvo.runtime.PreparedHostExchange, inputs: Sequence[ReadableBuffer], outputs: Sequence[ReadableBuffer], options: RunOptions = ...) -> LayoutRun: ...
