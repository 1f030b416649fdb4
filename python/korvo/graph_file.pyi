# Type stubs of korvo.graph_file, a submodule of the extension korvo._korvo.
import os
from korvo._bases import Record
from typing import Any, Union

import korvo
import korvo.runtime

class GraphFileLimits(Record):
    __match_args__ = ('max_bytes', 'max_bindings', 'max_slices', 'max_shape_rank')
    max_bindings: int
    max_bytes: int
    max_shape_rank: int
    max_slices: int
    def __init__(self, max_bytes: int = ..., max_bindings: int = ..., max_slices: int = ..., max_shape_rank: int = ...) -> None: ...

class GraphFileError(korvo.Error):
    """Why a graph file was refused; str() is "json_path: message"."""

    json_path: str
    message: str

def read_graph_file(path: Union[str, os.PathLike[str]], limits: GraphFileLimits = ...) -> korvo.runtime.ExecutableGraph: ...
def read_graph_text(text: str, limits: GraphFileLimits = ...) -> korvo.runtime.ExecutableGraph: ...
def read_graph(description: dict[str, Any], limits: GraphFileLimits = ...) -> korvo.runtime.ExecutableGraph: ...
class LayoutFileLimits(Record):
    __match_args__ = ('max_bytes',)
    max_bytes: int
    def __init__(self, max_bytes: int = ...) -> None: ...

def read_layout_file(path: Union[str, os.PathLike[str]], limits: LayoutFileLimits = ...) -> korvo.runtime.HostLayout: ...
def read_layout_text(text: str, limits: LayoutFileLimits = ...) -> korvo.runtime.HostLayout: ...
