"""The key holder's side: make keys and cipher tables, verify a table against
its key, and decrypt what the component encrypted, with plain LEA-128-CTR.

    from sorvane import keyholder

    key = keyholder.make_key()                       # 16 random bytes
    table = keyholder.make_table(key, bytes(16))     # from the initial counter
    counter = keyholder.verify(key, table)           # the table's initial counter
    ... the application encrypts under the table, giving Base64 text ...
    plaintext = keyholder.decrypt(key, text, table=table)   # or counter=counter

The functions run in ``libsorvane-keyholder.so`` (``SORVANE_KEYHOLDER_LIBRARY``
names it; else it is found beside ``SORVANE_COMPONENT``, by the system's loader,
or where the package's libraries were installed) and release the GIL while
they work; they may be called from any thread at once.

Secrets. Keys, tables and plaintext come back as :class:`Secret`, a
``bytearray`` that overwrites itself with zeros when it is released (or
closed, or leaves a ``with`` block) and whose ``repr`` shows no byte. The
library wipes every copy it makes; copies that the caller makes (``bytes(s)``)
are the caller's. A table is as secret as its key: whoever holds it has the key.

Decrypting by table checks the key first, as :func:`verify` does (about 25 ms):
a wrong key raises :class:`WrongKeyError` instead of giving garbage. A
service that decrypts many messages under one table verifies once and
decrypts by the counter that :func:`verify` gave.

Failures raise :class:`KeyHolderError` or a subclass, with the library's
``result`` name and ``message``.
"""

from __future__ import annotations

import ctypes
from typing import Dict, Optional, Type, Union

from ._buffers import BytesLike, Exported
from ._keyholder_library import KeyHolderLibrary, load

__all__ = [
    "Base64Error",
    "Decryptor",
    "KeyHolderError",
    "NotATableError",
    "RandomSourceError",
    "Secret",
    "TableMakingError",
    "WrongKeyError",
    "decrypt",
    "decrypt_bytes",
    "make_key",
    "make_table",
    "verify",
]

Text = Union[str, BytesLike]


class Secret(bytearray):
    """Bytes that are overwritten with zeros when released (or on ``close``)."""

    def close(self) -> None:
        """Overwrites the bytes with zeros now; the length stays."""
        if len(self):
            ctypes.memset((ctypes.c_char * len(self)).from_buffer(self), 0, len(self))

    def __enter__(self) -> "Secret":
        return self

    def __exit__(self, *_: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"Secret(<{len(self)} bytes>)"


class KeyHolderError(Exception):
    """A failure of the key holder's library: ``result`` (its name, e.g.
    ``"SORVANE_KEYHOLDER_E_WRONG_KEY"``) and ``message``."""

    result: str
    message: str

    def __init__(self, result: str, message: str) -> None:
        super().__init__(result, message)
        self.result = result
        self.message = message

    def __str__(self) -> str:
        return self.message


class RandomSourceError(KeyHolderError):
    """The system's secure random source failed."""


class TableMakingError(KeyHolderError):
    """A table just made failed the maker's own check (a fault of the library)."""


class NotATableError(KeyHolderError):
    """The bytes are no table the component can use (length or signature)."""


class WrongKeyError(KeyHolderError):
    """The table does not compute LEA-128-CTR under the key."""


class Base64Error(KeyHolderError, ValueError):
    """The text is not canonical Base64; the message names the fault and its offset."""


_BY_RESULT: Dict[int, Type[KeyHolderError]] = {
    -3: RandomSourceError,
    -4: TableMakingError,
    -5: NotATableError,
    -6: WrongKeyError,
    -7: Base64Error,
}
_OUT_OF_MEMORY = -2


def _check(library: KeyHolderLibrary, code: int) -> None:
    if code == 0:
        return
    message = (library.last_message() or b"").decode("utf-8", "replace")
    if code == _OUT_OF_MEMORY:
        raise MemoryError(message)
    name = (library.result_name(code) or b"unknown").decode("ascii")
    raise _BY_RESULT.get(code, KeyHolderError)(name, message)


def _sized(value: BytesLike, size: int, what: str) -> Exported:
    view = Exported(value)
    if view.size != size:
        view.release()
        raise ValueError(f"{what} must be {size} bytes, not {view.size}")
    return view


def _text(text: Text) -> BytesLike:
    """The text's bytes: a str must be ASCII, as Base64 is."""
    if not isinstance(text, str):
        return text
    try:
        return text.encode("ascii")
    except UnicodeEncodeError as error:
        raise Base64Error("SORVANE_KEYHOLDER_E_BASE64", f"Base64 text has an invalid character at offset "
                          f"{error.start}: {text[error.start]!r}") from None


def _handed(library: KeyHolderLibrary, address: Optional[int], size: int) -> Secret:
    """The library's bytes at `address` in a Secret; the library's copy is wiped and freed."""
    try:
        secret = Secret(size)
        if size and address is not None:
            ctypes.memmove((ctypes.c_char * size).from_buffer(secret), address, size)
        return secret
    finally:
        library.free(address)


def _prefix(secret: Secret, size: int) -> Secret:
    """The first `size` bytes of `secret` in a Secret of their own, `secret`
    wiped: shrinking a bytearray may move it and leave its bytes behind."""
    if size == len(secret):
        return secret
    part = Secret(size)
    if size:
        ctypes.memmove((ctypes.c_char * size).from_buffer(part), (ctypes.c_char * size).from_buffer(secret), size)
    secret.close()
    return part


def _one_of(counter: Optional[BytesLike], table: Optional[BytesLike]) -> None:
    if (counter is None) == (table is None):
        raise TypeError("give exactly one of counter= and table=")


def make_key() -> Secret:
    """A new key: 16 bytes from the system's secure random source."""
    library = load()
    key = Secret(16)
    _check(library, library.make_key((ctypes.c_char * 16).from_buffer(key)))
    return key


def make_table(key: BytesLike, counter: BytesLike) -> Secret:
    """A cipher table for `key` (16 bytes) from the initial counter `counter`
    (16 bytes, a big-endian number), with random nibble encodings, checked by
    the maker before it is returned."""
    library = load()
    key_view, counter_view = _sized(key, 16, "key"), _sized(counter, 16, "counter")
    table, size = ctypes.c_void_p(), ctypes.c_size_t()
    try:
        code = library.make_table(key_view.address, counter_view.address, ctypes.byref(table), ctypes.byref(size))
    finally:
        key_view.release()
        counter_view.release()
    _check(library, code)
    return _handed(library, table.value, size.value)


def verify(key: BytesLike, table: BytesLike) -> bytes:
    """Checks that `table` is one the component accepts and that it computes
    LEA-128-CTR under `key`, through the library's copy of the component's
    cipher on each of its paths; gives the table's initial counter. Raises
    NotATableError or WrongKeyError."""
    library = load()
    key_view = _sized(key, 16, "key")
    table_view = Exported(table)
    counter = ctypes.create_string_buffer(16)
    try:
        code = library.verify(key_view.address, table_view.address, table_view.size, counter)
    finally:
        key_view.release()
        table_view.release()
    _check(library, code)
    return counter.raw


def decrypt(key: BytesLike, text: Text, *, counter: Optional[BytesLike] = None,
            table: Optional[BytesLike] = None) -> Secret:
    """The plaintext of a Base64 text (str or ASCII bytes; CR and LF ignored)
    that LEA-128-CTR under `key` encrypted: from `counter`, or from `table`,
    the table it was encrypted under, once the key is checked against it."""
    _one_of(counter, table)
    library = load()
    key_view, text_view = _sized(key, 16, "key"), Exported(_text(text))
    other = _sized(counter, 16, "counter") if counter is not None else Exported(table)  # type: ignore[arg-type]
    plaintext, size = ctypes.c_void_p(), ctypes.c_size_t()
    try:
        if counter is not None:
            code = library.decrypt(key_view.address, other.address, text_view.address, text_view.size,
                                   ctypes.byref(plaintext), ctypes.byref(size))
        else:
            code = library.decrypt_with_table(key_view.address, other.address, other.size, text_view.address,
                                              text_view.size, ctypes.byref(plaintext), ctypes.byref(size))
    finally:
        key_view.release()
        text_view.release()
        other.release()
    _check(library, code)
    return _handed(library, plaintext.value, size.value)


def decrypt_bytes(key: BytesLike, data: BytesLike, *, counter: Optional[BytesLike] = None,
                  table: Optional[BytesLike] = None) -> Secret:
    """Plain LEA-128-CTR of bytes in, bytes out, from `counter` or from
    `table` (the key checked against it): it decrypts a ciphertext and, being
    its own inverse, encrypts a plaintext."""
    _one_of(counter, table)
    library = load()
    key_view, data_view = _sized(key, 16, "key"), Exported(data)
    other = _sized(counter, 16, "counter") if counter is not None else Exported(table)  # type: ignore[arg-type]
    out = Secret(data_view.size)
    target = (ctypes.c_char * len(out)).from_buffer(out) if len(out) else None
    try:
        if counter is not None:
            code = library.decrypt_bytes(key_view.address, other.address, data_view.address, data_view.size, target)
        else:
            code = library.decrypt_bytes_with_table(key_view.address, other.address, other.size, data_view.address,
                                                    data_view.size, target)
    finally:
        del target
        key_view.release()
        data_view.release()
        other.release()
    _check(library, code)
    return out


class Decryptor:
    """Decryption of a long Base64 text in pieces of any length, in memory
    bounded by the piece::

        with keyholder.Decryptor(key, table=table) as decryptor:
            for piece in pieces:
                sink.write(decryptor.update(piece))
            decryptor.finish()        # the text is whole and sound

    The bytes that ``update`` gives are the plaintext's only once ``finish``
    has returned: a fault found later makes all of them worthless, so write
    them where they can be discarded. After a failure the decryptor takes no
    more text. One decryptor belongs to one thread at a time."""

    def __init__(self, key: BytesLike, *, counter: Optional[BytesLike] = None,
                 table: Optional[BytesLike] = None) -> None:
        self._handle: Optional[int] = None  # first: __del__ runs after a failed __init__ too
        _one_of(counter, table)
        self._library = load()
        key_view = _sized(key, 16, "key")
        other = _sized(counter, 16, "counter") if counter is not None else Exported(table)  # type: ignore[arg-type]
        handle = ctypes.c_void_p()
        try:
            if counter is not None:
                code = self._library.decryptor_new(key_view.address, other.address, ctypes.byref(handle))
            else:
                code = self._library.decryptor_new_with_table(key_view.address, other.address, other.size,
                                                              ctypes.byref(handle))
        finally:
            key_view.release()
            other.release()
        _check(self._library, code)
        self._handle = handle.value

    def update(self, text: Text) -> Secret:
        """Decodes and decrypts the next piece of text: the bytes it gives."""
        handle = self._open()
        view = Exported(_text(text))
        out = Secret(view.size // 4 * 3 + 3)
        written = ctypes.c_size_t()
        target = (ctypes.c_char * len(out)).from_buffer(out)
        try:
            code = self._library.decryptor_update(handle, view.address, view.size, target, ctypes.byref(written))
        finally:
            del target
            view.release()
        _check(self._library, code)
        return _prefix(out, written.value)

    def finish(self) -> None:
        """The text has ended: Base64Error if it is not whole and sound."""
        _check(self._library, self._library.decryptor_finish(self._open()))

    def close(self) -> None:
        """Wipes and frees the decryptor; later calls raise ValueError."""
        handle, self._handle = self._handle, None
        if handle is not None:
            self._library.decryptor_free(handle)

    def _open(self) -> int:
        if self._handle is None:
            raise ValueError("the decryptor is closed")
        return self._handle

    def __enter__(self) -> "Decryptor":
        return self

    def __exit__(self, *_: object) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()
