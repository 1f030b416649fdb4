# mypy: disable-error-code="empty-body"
"""What every class of the extension has, said once for the type stubs: the stubs derive the
records and enumerations from these classes, the extension's classes do not (their metaclass is
pybind11's). Nothing here is used at run time.

Records: a record field is read in place (``layout.protocol.startup_mark = 0`` changes
``layout``). A list field is read as a ``korvo._fields.FieldList``, a tuple whose changing
methods raise TypeError; a record read from a list, optional or variant field is a read-only
copy whose attributes raise AttributeError when set. Both messages say to assign the field
whole (``layout.inputs = [...]``, ``layout.inputs += [transfer]``); ``copy.copy`` of a read-only
record gives one that can be changed. A record that an object hands out as a copy of what it
keeps (``PreparedHostExchange.layout``, ``ExchangeModel.log``) is read-only the same way. No
write is lost silently.
"""

from typing import ClassVar, Self


class ExtensionType(type):
    """The metaclass of the extension's classes."""


class Extension(metaclass=ExtensionType):
    """A class of the extension."""


class Output(Extension):
    """A class whose objects only the module makes: calling it raises TypeError."""

    def __init__(self, *args: object, **kwargs: object) -> None: ...


class Copyable(Extension):
    def __copy__(self) -> Self: ...
    def __deepcopy__(self, memo: dict) -> Self: ...


class Record(Copyable):
    __hash__: ClassVar[None]  # type: ignore[assignment]
    def __eq__(self, other: object) -> bool: ...


class Enumeration(Extension):
    __members__: ClassVar[dict[str, Self]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __getstate__(self) -> int: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    def __ne__(self, other: object) -> bool: ...
    def __setstate__(self, state: int) -> None: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...
