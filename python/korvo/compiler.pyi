# Type stubs of korvo.compiler, a submodule of the extension korvo._korvo.
from korvo._bases import Enumeration, Record
from typing import ClassVar, Dict, List, Mapping, Sequence, Union

class Allocation(Record):
    __match_args__ = ('tensor', 'tile', 'address', 'size', 'live_from', 'live_until', 'kind')
    address: int
    kind: Union[Home,ExchangeStaging]
    live_from: int
    live_until: int
    size: int
    tensor: TensorId
    tile: int
    def __init__(self, tensor: TensorId = ..., tile: int = ..., address: int = ..., size: int = ..., live_from: int = ..., live_until: int = ..., kind: Union[Home,ExchangeStaging] = ...) -> None: ...

class Compute(Record):
    __match_args__ = ('op', 'commands')
    commands: Sequence[KernelCommand]
    op: OpId
    def __init__(self, op: OpId = ..., commands: Sequence[KernelCommand] = ...) -> None: ...

class Exchange(Record):
    __match_args__ = ('transfers',)
    transfers: Sequence[Transfer]
    def __init__(self, transfers: Sequence[Transfer] = ...) -> None: ...

class ExchangeStaging(Record):
    __match_args__ = ('phase',)
    phase: int
    def __init__(self, phase: int = ...) -> None: ...

class Home(Record):
    __match_args__ = ()
    def __init__(self) -> None: ...

class KernelCommand(Record):
    __match_args__ = ('tile', 'output', 'inputs', 'specialization')
    inputs: Sequence[TensorId]
    output: TensorId
    specialization: SpecializationKey
    tile: int
    def __init__(self, tile: int = ..., output: TensorId = ..., inputs: Sequence[TensorId] = ..., specialization: SpecializationKey = ...) -> None: ...

class Layout(Record):
    __match_args__ = ('tensor', 'tiles', 'sharding', 'alignment')
    alignment: int
    sharding: Sharding
    tensor: TensorId
    tiles: Sequence[int]
    def __init__(self, tensor: TensorId = ..., tiles: Sequence[int] = ..., sharding: Sharding = ..., alignment: int = ...) -> None: ...

class OpId(Record):
    __match_args__ = ('index',)
    index: int
    def __init__(self, index: int = ...) -> None: ...

class Schedule(Record):
    __match_args__ = ('layouts', 'phases', 'allocations', 'tile_count', 'peak_sram')
    allocations: Sequence[Allocation]
    layouts: Sequence[Layout]
    peak_sram: Mapping[int, int]
    phases: Sequence[Union[Exchange,Compute]]
    tile_count: int
    def __init__(self, layouts: Sequence[Layout] = ..., phases: Sequence[Union[Exchange,Compute]] = ..., allocations: Sequence[Allocation] = ..., tile_count: int = ..., peak_sram: Dict[int, int] = ...) -> None: ...

class Sharding(Enumeration):
    Columns: ClassVar[Sharding] = ...
    Heads: ClassVar[Sharding] = ...
    Replicated: ClassVar[Sharding] = ...
    Rows: ClassVar[Sharding] = ...

class SpecializationKey(Record):
    __match_args__ = ('operation', 'shape', 'worker_count', 'role', 'alignment')
    alignment: int
    operation: str
    role: str
    shape: Sequence[int]
    worker_count: int
    def __init__(self, operation: str = ..., shape: Sequence[int] = ..., worker_count: int = ..., role: str = ..., alignment: int = ...) -> None: ...

class TensorId(Record):
    __match_args__ = ('index',)
    index: int
    def __init__(self, index: int = ...) -> None: ...

class Transfer(Record):
    __match_args__ = ('source_tile', 'destination_tile', 'tensor', 'bytes')
    bytes: int
    destination_tile: int
    source_tile: int
    tensor: TensorId
    def __init__(self, source_tile: int = ..., destination_tile: int = ..., tensor: TensorId = ..., bytes: int = ...) -> None: ...
