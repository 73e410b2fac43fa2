"""The bridge from the component's completions to asyncio futures.

One C completion function serves every operation; each operation is known by
an integer key. A completion runs on the thread that ends the operation (a
thread of the component's pool, or the calling thread when the operation
ended at once) and hands the outcome to the future's event loop; no thread is
made per call.
"""

from __future__ import annotations

import asyncio
import ctypes
import itertools
import threading
import time
from typing import Dict, Optional, Tuple

from ._library import Completion, decode, loaded
from .errors import error_for

_Entry = Tuple[asyncio.AbstractEventLoop, "asyncio.Future[Optional[str]]", bool]

_lock = threading.Lock()
_waiting: Dict[int, _Entry] = {}
# Set at interpreter exit, once no operation is pending: no operation starts
# after it, so none can complete into an interpreter that is ending.
_closed = False
_keys = itertools.count(1)


def register(loop: asyncio.AbstractEventLoop, future: "asyncio.Future[Optional[str]]", text: bool) -> int:
    """A key for an operation about to start; `text` when it yields the Base64 text."""
    with _lock:
        if _closed:
            raise RuntimeError("cannot start an asynchronous operation at interpreter exit")
        key = next(_keys)
        _waiting[key] = (loop, future, text)
        return key


def forget(key: int) -> None:
    """Drops the key of an operation whose starting call failed."""
    with _lock:
        _waiting.pop(key, None)


def wait_until_idle() -> None:
    """At interpreter exit: waits until every started operation has entered
    its completion, refuses new operations, then waits until no completion
    function is still running on any thread. A thread that needs the GIL once
    the interpreter has begun to end is ended there, and a thread of the
    component's pool cannot survive that; a completion may need the GIL up to
    its very return (a finalizer of the last reference it drops, the eval
    breaker), so only the C interface can tell that it has left. Every
    started operation completes."""
    global _closed
    while True:
        with _lock:
            if not _waiting:
                _closed = True
                break
        time.sleep(0.001)
    # Each completion counted itself before it took its entry from _waiting.
    for library in loaded():
        while library.completions_running():
            time.sleep(0.001)


def _settle(future: "asyncio.Future[Optional[str]]", code: int, payload: bytes, text: bool) -> None:
    if future.done():  # the awaiting task was cancelled
        return
    if code < 0:
        future.set_exception(error_for(code, decode(payload)))
    else:
        future.set_result(payload.decode("ascii") if text else None)


def _completed(context: Optional[int], code: int, text: Optional[int], length: int) -> None:
    key = context or 0
    try:
        payload = ctypes.string_at(text, length) if text and length else b""
        with _lock:
            entry = _waiting.pop(key, None)
        if entry is not None:
            loop, future, is_text = entry
            loop.call_soon_threadsafe(_settle, future, code, payload, is_text)
    except Exception:  # a closed loop: nobody waits for this outcome any more
        pass


# Kept alive for as long as the module: the component may call it at any time.
COMPLETION = Completion(_completed)
