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

from ._library import Completion, decode
from .errors import error_for

_Entry = Tuple[asyncio.AbstractEventLoop, "asyncio.Future[Optional[str]]", bool]

_lock = threading.Lock()
_waiting: Dict[int, _Entry] = {}
# Keys of completions running Python code right now. A thread that still
# needs the GIL once the interpreter has begun to shut down is ended there,
# unwinding through the component's pool thread, which cannot survive it; so
# at exit the interpreter waits until no completion is pending or inside.
_inside: Dict[int, None] = {}
_keys = itertools.count(1)


def register(loop: asyncio.AbstractEventLoop, future: "asyncio.Future[Optional[str]]", text: bool) -> int:
    """A key for an operation about to start; `text` when it yields the Base64 text."""
    with _lock:
        key = next(_keys)
        _waiting[key] = (loop, future, text)
        return key


def forget(key: int) -> None:
    """Drops the key of an operation whose starting call failed."""
    with _lock:
        _waiting.pop(key, None)


def wait_until_idle() -> None:
    """Waits until every started operation has completed and its completion
    has left Python (at interpreter exit). Every started operation completes."""
    while _waiting or _inside:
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
    _inside[key] = None
    try:
        payload = ctypes.string_at(text, length) if text and length else b""
        with _lock:
            entry = _waiting.pop(key, None)
        if entry is not None:
            loop, future, is_text = entry
            loop.call_soon_threadsafe(_settle, future, code, payload, is_text)
    except Exception:  # a closed loop: nobody waits for this outcome any more
        pass
    finally:
        # The last statement: deleting a key is one step that gives up no
        # GIL, so once the key is gone this thread needs the GIL no more.
        del _inside[key]


# Kept alive for as long as the module: the component may call it at any time.
COMPLETION = Completion(_completed)
