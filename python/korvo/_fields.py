"""The list fields of the records: read as copies that refuse to be changed in place."""


class FieldList(tuple):
    """A list field of a record, as read from it: a tuple of its items (a record in it is a
    read-only copy). It compares equal to a list or tuple of the same items. Changing it in
    place raises TypeError, since the change would not reach the record: assign a whole list
    to the field instead, e.g. ``layout.inputs = [*layout.inputs, transfer]`` or
    ``layout.inputs += [transfer]``. ``copy.deepcopy`` gives a list of records that can be
    changed."""

    def __new__(cls, items, origin, settable=True):
        self = super().__new__(cls, items)
        self._origin, self._settable = origin, settable
        return self

    def _refuse(self, *_args, **_kwargs):
        field = self._origin.rpartition('.')[2]
        how = (f"change it by assigning a whole list, e.g. record.{field} = [*items]"
               if self._settable else "it cannot be changed")
        raise TypeError(f"{self._origin} is a read-only copy of the list: {how} "
                        f"(copy.deepcopy gives items that can be changed)")

    append = extend = insert = remove = pop = clear = sort = reverse = _refuse
    __setitem__ = __delitem__ = __imul__ = _refuse

    def __getitem__(self, index):
        item = super().__getitem__(index)
        return FieldList(item, self._origin, self._settable) if isinstance(index, slice) else item

    def __add__(self, other):
        return [*self, *other]

    def __radd__(self, other):
        return [*other, *self]

    def __eq__(self, other):
        if isinstance(other, (list, tuple)):
            return tuple(self) == tuple(other)
        return NotImplemented

    def __ne__(self, other):
        equal = self.__eq__(other)
        return equal if equal is NotImplemented else not equal

    __hash__ = None  # type: ignore[assignment]  # equal to lists, which have no hash

    def __repr__(self):
        return repr(list(self))

    def __reduce__(self):
        return (list, (list(self),))
