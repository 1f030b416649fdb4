"""Records as plain data, in the shape of the inspector's JSON."""

import enum


def plain(value):
    if hasattr(type(value), "__match_args__"):
        return {name: plain(getattr(value, name)) for name in type(value).__match_args__}
    if isinstance(value, (list, tuple)):
        return [plain(item) for item in value]
    if hasattr(value, "__members__"):  # an enumeration of the libraries
        return value.name
    assert not isinstance(value, enum.Enum)
    return value
