# Type stubs of the extension korvo._korvo; its submodules have their own stubs.
from . import compiler as compiler
from . import exchange as exchange
from . import graph_file as graph_file
from . import package as package
from . import runtime as runtime
from . import sim as sim

class Error(Exception):
    """The base of the errors of the korvo libraries."""

class TextError(Error, ValueError):
    """A str that cannot be written as UTF-8 (a lone surrogate), refused where it is given."""
