# Type stubs of korvo.runtime, a submodule of the extension korvo._korvo.
import builtins
import sys
from _typeshed import ReadableBuffer, WriteableBuffer
from korvo._bases import Enumeration, Extension, Record
from typing import Any, ClassVar, Dict, List, Optional, Sequence, overload

import korvo
import korvo.compiler
import korvo.exchange
import korvo.package
import korvo.sim
DEFAULT_COMMAND_ADDRESS: int
DEFAULT_PACKET_ADDRESS: int
DEFAULT_ZERO_READ_ADDRESS: int

class ExecutableGraph(Record):
    __match_args__ = ('schedule', 'initial_buffers', 'outputs', 'host_inputs', 'host_outputs')
    host_inputs: Sequence[korvo.package.Binding]
    host_outputs: Sequence[korvo.package.Binding]
    initial_buffers: Sequence[InitialBuffer]
    outputs: Sequence[korvo.package.Binding]
    schedule: korvo.compiler.Schedule
    def __init__(self, schedule: korvo.compiler.Schedule = ..., initial_buffers: Sequence[InitialBuffer] = ..., outputs: Sequence[korvo.package.Binding] = ..., host_inputs: Sequence[korvo.package.Binding] = ..., host_outputs: Sequence[korvo.package.Binding] = ...) -> None: ...

class HostDirection(Enumeration):
    CommandRead: ClassVar[HostDirection] = ...
    ToHost: ClassVar[HostDirection] = ...
    ToTile: ClassVar[HostDirection] = ...

class HostBindingPlacement(Record):
    __match_args__ = ('host_offset', 'image_offset', 'size')
    host_offset: int
    image_offset: int
    size: int
    def __init__(self, host_offset: int = ..., image_offset: int = ..., size: int = ...) -> None: ...

class HostDirectionPlacement(Record):
    __match_args__ = ('bindings', 'end')
    bindings: Sequence[HostBindingPlacement]
    end: int
    def __init__(self, bindings: Sequence[HostBindingPlacement] = ..., end: int = ...) -> None: ...

class HostPlacement(Record):
    __match_args__ = ('inputs', 'outputs')
    inputs: HostDirectionPlacement
    outputs: HostDirectionPlacement
    def __init__(self, inputs: HostDirectionPlacement = ..., outputs: HostDirectionPlacement = ...) -> None: ...

class HostLayout(Record):
    __match_args__ = ('inputs', 'outputs', 'protocol')
    inputs: Sequence[HostTransfer]
    outputs: Sequence[HostTransfer]
    protocol: korvo.package.HostExchange
    def __init__(self, inputs: Sequence[HostTransfer] = ..., outputs: Sequence[HostTransfer] = ..., protocol: korvo.package.HostExchange = ...) -> None: ...

class HostProgramRole(Enumeration):
    Complete: ClassVar[HostProgramRole] = ...
    Coordinator: ClassVar[HostProgramRole] = ...
    Source: ClassVar[HostProgramRole] = ...

class HostTransfer(Record):
    __match_args__ = ('direction', 'physical_tile', 'tile_address', 'host_offset', 'bytes')
    bytes: int
    direction: HostDirection
    host_offset: int
    physical_tile: int
    tile_address: int
    def __init__(self, direction: HostDirection = ..., physical_tile: int = ..., tile_address: int = ..., host_offset: int = ..., bytes: int = ...) -> None: ...

class InitialBuffer(Record):
    __match_args__ = ('tile', 'address', 'words')
    address: int
    tile: int
    words: Sequence[int]
    def __init__(self, tile: int = ..., address: int = ..., words: Sequence[int] = ...) -> None: ...

class RuntimeError(korvo.Error, builtins.RuntimeError):
    """An error of the runtime, also a builtin RuntimeError; str() is its description."""

    class Kind(Enumeration):
        Exchange: ClassVar[RuntimeError.Kind] = ...
        Message: ClassVar[RuntimeError.Kind] = ...
        Narrowing: ClassVar[RuntimeError.Kind] = ...
    kind: RuntimeError.Kind
    exchange_error: Optional[korvo.exchange.ExchangeError]
    message: str
    diagnostic: str


class BufferSizeError(RuntimeError, ValueError):
    """The staging's refusal of the buffers it was given (a wrong count or size of tensors, an
    area smaller than the pages)."""

    binding: Optional[int]

class SessionError(korvo.Error):
    """Why a session was not made or a call was refused; str() is its message."""

    class Kind(Enumeration):
        Device: ClassVar[SessionError.Kind] = ...
        Layout: ClassVar[SessionError.Kind] = ...
        Order: ClassVar[SessionError.Kind] = ...
        Program: ClassVar[SessionError.Kind] = ...
        Tensors: ClassVar[SessionError.Kind] = ...
    kind: SessionError.Kind
    message: str
    notes: List[str]
    runtime_error: Optional[RuntimeError]
    transfer: Optional[int]

class HostExchangeSession(Extension):
    """Prepares a graph once on a device and runs call after call, tensors by binding name."""

    def __init__(self, graph: ExecutableGraph, device: Optional[korvo.sim.ModelDevice] = None, buffers: int = 1, split: bool = False) -> None: ...
    def run(self, inputs: Dict[str, ReadableBuffer], outputs: Optional[Dict[str, WriteableBuffer]] = None) -> Dict[str, Any]: ...
    def submit(self, inputs: Dict[str, ReadableBuffer], outputs: Optional[Dict[str, WriteableBuffer]] = None) -> None: ...
    def wait(self) -> Dict[str, Any]: ...
    @property
    def layout(self) -> HostLayout: ...

class HostExchangeArea(Extension):
    """The host pages end to end, page-aligned and zeroed; memoryview(area) and
    numpy.asarray(area) are its bytes, writable, without a copy, keeping it alive."""

    def __init__(self, protocol: korvo.package.HostExchange) -> None: ...
    @staticmethod
    def create(protocol: korvo.package.HostExchange) -> HostExchangeArea: ...
    @property
    def page_count(self) -> int: ...
    def __len__(self) -> int: ...
    if sys.version_info >= (3, 12):
        def __buffer__(self, flags: int) -> memoryview: ...
    def page(self, index: int) -> memoryview: ...
    def write_command_word(self, word: int) -> None: ...
    def read_command_word(self) -> int: ...

class HostCopyRun(Record):
    __match_args__ = ('tensor', 'tensor_offset', 'host_offset', 'bytes', 'first_slice')
    bytes: int
    first_slice: int
    host_offset: int
    tensor: int
    tensor_offset: int
    def __init__(self, tensor: int = ..., tensor_offset: int = ..., host_offset: int = ..., bytes: int = ..., first_slice: int = ...) -> None: ...

class PreparedHostExchange(Extension):
    """A layout made ready for call after call: the layout, the placement of its graph's
    bindings and the copies that stage and collect it, on its threads when it has several.
    It cannot be changed."""

    # Made by prepare_host_exchange only: called, it raises TypeError.
    def __init__(self, *args: object, **kwargs: object) -> None: ...
    @property
    def layout(self) -> HostLayout: ...
    @property
    def placement(self) -> HostPlacement: ...
    @property
    def area_bytes(self) -> int: ...
    @property
    def threads(self) -> int: ...
    def copies(self, direction: HostDirection) -> List[HostCopyRun]: ...

@overload
def prepare_host_exchange(graph: ExecutableGraph, *, threads: int = ...) -> PreparedHostExchange: ...
@overload
def prepare_host_exchange(graph: ExecutableGraph, layout: HostLayout, *, threads: int = ...) -> PreparedHostExchange: ...
@overload
def stage_host_inputs(placement: HostPlacement, layout: HostLayout, tensors: Sequence[ReadableBuffer], area: WriteableBuffer) -> None: ...
@overload
def stage_host_inputs(prepared: PreparedHostExchange, tensors: Sequence[ReadableBuffer], area: WriteableBuffer) -> None: ...
@overload
def collect_host_outputs(placement: HostPlacement, layout: HostLayout, area: ReadableBuffer, tensors: Sequence[WriteableBuffer]) -> None: ...
@overload
def collect_host_outputs(prepared: PreparedHostExchange, area: ReadableBuffer, tensors: Sequence[WriteableBuffer]) -> None: ...
def misfit_host_tensor(placement: HostDirectionPlacement, tensors: Sequence[ReadableBuffer]) -> Optional[int]: ...
def assemble_host_program(transfer: HostTransfer, role: HostProgramRole, packet_address: int, command_address: int, zero_read_address: int) -> korvo.exchange.TileToHostProgram: ...
def build_host_layout(graph: ExecutableGraph) -> HostLayout: ...
def place_host_bindings(graph: ExecutableGraph) -> HostPlacement: ...
def host_packet_size(transfer: HostTransfer) -> int: ...
