# Type stubs of korvo.package, a submodule of the extension korvo._korvo.
from korvo._bases import Enumeration, Record
from typing import ClassVar, List, Sequence

class Binding(Record):
    __match_args__ = ('name', 'dtype', 'shape', 'slices')
    dtype: str
    name: str
    shape: Sequence[int]
    slices: Sequence[RegionSlice]
    def __init__(self, name: str = ..., dtype: str = ..., shape: Sequence[int] = ..., slices: Sequence[RegionSlice] = ...) -> None: ...

class HostCall(Record):
    __match_args__ = ('name', 'command', 'phases', 'inputs', 'outputs')
    command: int
    inputs: Sequence[HostSlice]
    name: str
    outputs: Sequence[HostSlice]
    phases: int
    def __init__(self, name: str = ..., command: int = ..., phases: int = ..., inputs: Sequence[HostSlice] = ..., outputs: Sequence[HostSlice] = ...) -> None: ...

class HostExchange(Record):
    __match_args__ = ('startup_mark', 'command_page', 'command_offset', 'pages', 'attach_order', 'calls')
    attach_order: Sequence[int]
    calls: Sequence[HostCall]
    command_offset: int
    command_page: int
    pages: Sequence[HostPage]
    startup_mark: int
    def __init__(self, startup_mark: int = ..., command_page: int = ..., command_offset: int = ..., pages: Sequence[HostPage] = ..., attach_order: Sequence[int] = ..., calls: Sequence[HostCall] = ...) -> None: ...

class HostPage(Record):
    __match_args__ = ('index', 'size')
    index: int
    size: int
    def __init__(self, index: int = ..., size: int = ...) -> None: ...

class HostSlice(Record):
    __match_args__ = ('page', 'page_offset', 'file_offset', 'size')
    file_offset: int
    page: int
    page_offset: int
    size: int
    def __init__(self, page: int = ..., page_offset: int = ..., file_offset: int = ..., size: int = ...) -> None: ...

class RegionSlice(Record):
    __match_args__ = ('tile', 'tile_address', 'file_offset', 'size')
    file_offset: int
    size: int
    tile: int
    tile_address: int
    def __init__(self, tile: int = ..., tile_address: int = ..., file_offset: int = ..., size: int = ...) -> None: ...
