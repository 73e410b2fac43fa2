"""The address and size of any contiguous bytes-like object, without a copy.

The C interface copies the bytes into the runtime's buffer before its call
returns, so the exported view is held only for the length of that call (which
also keeps a bytearray from being resized meanwhile).
"""

from __future__ import annotations

import array
import ctypes
import mmap
import sys
from typing import Any, Optional, Union

# What the calls take: any object of the buffer protocol whose memory is one
# C-contiguous block (bytes, bytearray, memoryview of any format and shape,
# array.array, mmap, ctypes arrays, ...); its raw bytes are used. A
# non-contiguous view raises BufferError, an object without a buffer TypeError.
if sys.version_info >= (3, 12):
    from collections.abc import Buffer as BytesLike
else:  # before the protocol had a type: the standard library's exporters
    BytesLike = Union[bytes, bytearray, memoryview, "array.array[Any]", mmap.mmap, "ctypes.Array[Any]"]


class _PyBuffer(ctypes.Structure):
    _fields_ = [
        ("buf", ctypes.c_void_p),
        ("obj", ctypes.c_void_p),
        ("len", ctypes.c_ssize_t),
        ("itemsize", ctypes.c_ssize_t),
        ("readonly", ctypes.c_int),
        ("ndim", ctypes.c_int),
        ("format", ctypes.c_char_p),
        ("shape", ctypes.c_void_p),
        ("strides", ctypes.c_void_p),
        ("suboffsets", ctypes.c_void_p),
        ("internal", ctypes.c_void_p),
    ]


_PYBUF_SIMPLE = 0
_get_buffer = ctypes.pythonapi.PyObject_GetBuffer
_get_buffer.argtypes = [ctypes.py_object, ctypes.POINTER(_PyBuffer), ctypes.c_int]
_get_buffer.restype = ctypes.c_int
_release_buffer = ctypes.pythonapi.PyBuffer_Release
_release_buffer.argtypes = [ctypes.POINTER(_PyBuffer)]
_release_buffer.restype = None


class Exported:
    """The bytes of `data` for the length of one call: pass `address` and
    `size`, then call release(). Raises TypeError for objects that are not
    bytes-like and BufferError for non-contiguous ones."""

    __slots__ = ("address", "size", "_view")

    def __init__(self, data: BytesLike) -> None:
        if type(data) is bytes:  # immutable: ctypes passes its storage as it is
            self.address: object = data
            self.size: int = len(data)
            self._view: Optional[_PyBuffer] = None
            return
        view = _PyBuffer()
        _get_buffer(data, ctypes.byref(view), _PYBUF_SIMPLE)
        self.address, self.size, self._view = view.buf, view.len, view

    def release(self) -> None:
        if self._view is not None:
            _release_buffer(ctypes.byref(self._view))
            self._view = None


# A str made straight from the C text (one copy, checked to be ASCII).
decode_ascii = ctypes.pythonapi.PyUnicode_DecodeASCII
decode_ascii.argtypes = [ctypes.c_void_p, ctypes.c_ssize_t, ctypes.c_char_p]
decode_ascii.restype = ctypes.py_object

# A new ASCII str whose characters are not yet written (PyUnicode_New with
# the largest character 127): CPython keeps them right after the object's
# header, sys.getsizeof("") - 1 bytes in, and a str nobody else holds may be
# filled there, as CPython's own C code fills one.
_new_unicode = ctypes.pythonapi.PyUnicode_New
_new_unicode.argtypes = [ctypes.c_ssize_t, ctypes.c_uint32]
_new_unicode.restype = ctypes.py_object
_ASCII_HEADER = sys.getsizeof("") - 1


def _fillable() -> bool:
    """Whether this interpreter's str is laid out so: a probe filled in place must read back."""
    if sys.implementation.name != "cpython":
        return False
    probe = _new_unicode(8, 127)
    if sys.getsizeof(probe) != _ASCII_HEADER + 9:  # the header, the characters and their NUL
        return False
    ctypes.memmove(id(probe) + _ASCII_HEADER, b"Sorvane!", 8)
    return bool(probe == "Sorvane!" and probe.isascii() and hash(probe) == hash("Sorvane!"))


_FILLABLE = _fillable()


def blank_ascii(length: int) -> Optional[str]:
    """A new str of `length` characters to be filled with fill_ascii() before
    anyone else sees it, or None when this interpreter's str cannot be filled
    in place (or `length` is 0: the empty str is shared)."""
    if not _FILLABLE or length <= 0:
        return None
    text: str = _new_unicode(length, 127)
    return text


def fill_ascii(text: str, source: int) -> None:
    """Copies len(text) ASCII bytes from the address `source` into `text`, a blank_ascii()."""
    ctypes.memmove(id(text) + _ASCII_HEADER, source, len(text))


def ascii_text(address: Optional[int], length: int, blank: Optional[str] = None) -> str:
    """The str of the `length` ASCII bytes at `address` (a Base64 text of the
    component): filled in place, one plain copy, where the interpreter allows
    it (into `blank`, a blank_ascii() made beforehand, when it is as long),
    else decoded (a copy that checks each byte, about three times as long)."""
    if blank is None or len(blank) != length:
        blank = blank_ascii(length)
    if address is None or blank is None:
        text: str = decode_ascii(address, length, None)
        return text
    fill_ascii(blank, address)
    return blank
