"""The Sorvane class: a cipher object of the component."""

from __future__ import annotations

import asyncio
import ctypes
import os
import threading
from typing import Callable, Optional, Union

from . import _completions
from ._buffers import BytesLike, Exported, ascii_text
from ._fork import held_across_fork
from ._library import CLibrary, load

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

# Guards every object's count of calls in progress. It is held only for a few
# lines, never across a call into the component, and fork() waits for it, so
# that a child never starts with it held by a thread it does not have.
# Reentrant: a collection inside those lines may close another object.
_calls_lock = held_across_fork(threading.RLock())


class Sorvane:
    """A cipher object of the component.

    ``component`` is the path of ``libsorvane.so``; when it is None, the
    ``SORVANE_COMPONENT`` environment variable (when set and not empty), else
    the installed component beside ``libsorvane-c.so``, found the way the
    system's loader finds libraries, else under the prefix this package is
    installed in, else where the checkout it was installed from installed
    its libraries (`cmake --install`).

    One object serves one message: every encryption under its table starts
    from the table's initial counter, so two messages under one table share a
    keystream. The object keeps the first table it accepts for its whole
    life; a new message needs a new table and a new object. Calls may come
    from any thread, several at once; the blocking ones release the GIL while
    the component works, the coroutines run in any event loop. Failures raise
    :class:`sorvane.SorvaneError` (or a subclass) with the component's HRESULT
    and message. ``help(sorvane)`` says more.
    """

    def __init__(self, component: Optional[PathLike] = None) -> None:
        path = os.fsencode(component) if component is not None else None
        self._library: CLibrary = load(path)
        self._cipher: Optional[int] = None
        # Calls in progress; close() releases the handle after the last one.
        self._calls = 0
        self._closing = False
        library = self._library
        handle = ctypes.c_void_p()
        library.check(library.component_open(path, ctypes.byref(handle)))
        try:
            cipher = ctypes.c_void_p()
            library.check(library.cipher_create(handle, ctypes.byref(cipher)))
            self._cipher = cipher.value
        finally:
            library.component_close(handle)

    def prepare(self, table: BytesLike) -> None:
        """Hands the cipher table (the bytes of a table file) to the
        component and waits until it has been checked and kept.

        Once a table has been accepted, any later non-empty table is taken
        without a check and changes nothing: the first one stays. The
        component has its own copy when this returns; wiping the caller's
        copy is the caller's to do."""
        cipher = self._enter()
        try:
            view = Exported(table)
            try:
                code = self._library.prepare(cipher, view.address, view.size)
            finally:
                view.release()
        finally:
            self._leave(cipher)
        self._library.check(code)

    def encrypt(self, data: BytesLike) -> str:
        """Encrypts `data` and returns the Base64 text of the ciphertext,
        which is exactly as long as the data.

        The keystream starts at the table's initial counter on every call:
        encrypt one message per table."""
        library = self._library
        text = ctypes.c_void_p()
        length = ctypes.c_size_t()
        cipher = self._enter()
        try:
            view = Exported(data)
            try:
                code = library.encrypt(cipher, view.address, view.size, ctypes.byref(text), ctypes.byref(length))
            finally:
                view.release()
        finally:
            self._leave(cipher)
        library.check(code)
        try:
            return ascii_text(text.value, length.value)
        finally:
            library.text_free(text)

    async def prepare_async(self, table: BytesLike) -> None:
        """:meth:`prepare` without blocking the event loop. The table is
        copied when the coroutine starts to run; it may be awaited once."""
        await self._start(self._library.prepare_queued, table, text=False)

    async def encrypt_async(self, data: BytesLike) -> str:
        """:meth:`encrypt` without blocking the event loop. The data is
        copied when the coroutine starts to run; it may be awaited once."""
        text = await self._start(self._library.encrypt_queued, data, text=True)
        assert text is not None
        return text

    def close(self) -> None:
        """Releases the cipher object once calls in progress on other threads
        have returned, without waiting for them; later calls raise
        ValueError, and operations under way still complete."""
        with _calls_lock:
            if self._closing:
                return
            self._closing = True
            cipher = self._cipher if self._calls == 0 else None
        if cipher is not None:
            self._library.cipher_close(cipher)

    def __enter__(self) -> "Sorvane":
        return self

    def __exit__(self, *_: object) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_cipher", None) is not None:
            self.close()

    def _enter(self) -> int:
        """The C handle, kept open until the matching _leave()."""
        with _calls_lock:
            if self._closing or self._cipher is None:
                raise ValueError("the Sorvane object is closed")
            self._calls += 1
            return self._cipher

    def _leave(self, cipher: int) -> None:
        with _calls_lock:
            self._calls -= 1
            last = self._closing and self._calls == 0
        if last:
            self._library.cipher_close(cipher)

    async def _start(self, start: Callable[..., int], data: BytesLike, text: bool) -> Optional[str]:
        loop = asyncio.get_running_loop()
        future: "asyncio.Future[Optional[str]]" = loop.create_future()
        queue = _completions.queue_for(self._library, loop)
        token: Optional[int] = None
        code: Optional[int] = None
        try:
            cipher = self._enter()
            try:
                view = Exported(data)
                try:
                    token = queue.register(future, text, view.size)
                    code = start(cipher, view.address, view.size, queue.handle, token)
                finally:
                    view.release()
            finally:
                self._leave(cipher)
        except BaseException:
            if token is not None:  # an outcome that comes for it finds no entry and is dropped
                queue.forget(token)
            future.cancel()
            raise
        assert token is not None and code is not None
        if code < 0:
            queue.forget(token)
            self._library.check(code)
        return await queue.result(future)
