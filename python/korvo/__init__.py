"""The Korvo host-exchange libraries from Python.

korvo.exchange   host packet headers, planning, tile instructions, exchange programs
korvo.package    the package records (bindings, region slices, the host exchange)
korvo.compiler   the graph compiler's schedule records
korvo.runtime    the runtime records, build_host_layout, assemble_host_program
korvo.graph_file the reader of graph files (a path, a string or a dict), as korvo-hostx reads them
korvo.sim        the exchange model that runs exchange programs over a host exchange area
korvo.Session    runs call after call of a graph on a device (korvo.sim.ModelDevice), by binding name
"""

import sys as _sys

from . import _korvo

# The submodules are parts of one extension; registered here, `import korvo.exchange` finds them.
for _name in ("exchange", "package", "compiler", "runtime", "graph_file", "sim"):
    _sys.modules[f"{__name__}.{_name}"] = getattr(_korvo, _name)

from . import compiler, exchange, graph_file, package, runtime, sim  # noqa: E402
from ._korvo import Error, TextError  # noqa: E402
from .exchange import ExchangeError  # noqa: E402
from .runtime import RuntimeError  # noqa: E402
from .runtime import HostExchangeSession as Session  # noqa: E402

__all__ = ["Error", "ExchangeError", "RuntimeError", "Session", "TextError", "compiler",
           "exchange", "graph_file", "package", "runtime", "sim"]
