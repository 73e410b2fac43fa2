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
import os
import threading
import time
from typing import Callable, Dict, List, Optional, Tuple, Union

from ._buffers import ascii_text, blank_ascii
from ._library import Completion, decode, loaded
from .errors import error_for

# The loop, the future, whether the operation yields the Base64 text, and
# the str made for that text when it can be filled in place (blank_ascii).
_Entry = Tuple[asyncio.AbstractEventLoop, "asyncio.Future[Optional[str]]", bool, Optional[str]]
# The text of an outcome (a str), or its copied message (bytes), or why it
# could not be had.
_Outcome = Union[str, bytes, BaseException]

_lock = threading.Lock()
_waiting: Dict[int, _Entry] = {}
# Set at interpreter exit, once no operation is pending: no operation starts
# after it, so none can complete into an interpreter that is ending.
_closed = False
_keys = itertools.count(1)
# Per C interface (by path): the completions that were running in the parent
# when this process was forked. Their threads do not exist here, so their
# count never falls; the exit waits only for the ones above it.
_inherited: Dict[str, int] = {}
# .interrupts, while this thread is inside a starting call: what completions
# run inside it could not raise (ctypes swallows what a callback raises).
_starting = threading.local()
# Tries of a completion at handing over its outcome: each failure becomes
# the outcome of the next try; an interrupt takes a try too.
_TRIES = 4


def register(loop: asyncio.AbstractEventLoop, future: "asyncio.Future[Optional[str]]", text: bool,
             size: int = 0) -> int:
    """A key for an operation about to start; `text` when it yields the Base64
    text of `size` bytes. That text's str is made here, on the starting
    thread, and filled by the completion: the text is copied once, and no
    block of its size is made on a pool thread and freed on the loop's thread,
    which would leave the pool's heap to be trimmed and faulted in again on
    every call."""
    blank = blank_ascii(4 * ((size + 2) // 3)) if text else None
    with _lock:
        if _closed:
            raise RuntimeError("cannot start an asynchronous operation at interpreter exit")
        key = next(_keys)
        _waiting[key] = (loop, future, text, blank)
        return key


def forget(key: int) -> None:
    """Drops the key of an operation whose starting call failed."""
    with _lock:
        _waiting.pop(key, None)


def start(call: Callable[..., int], cipher: int, address: object, size: int, key: int) -> int:
    """The starting call of the operation `key`. An interrupt (KeyboardInterrupt)
    that reached its completion run inside this call is raised here, once the
    completion has ended the operation."""
    outer = getattr(_starting, "interrupts", None)
    interrupts: List[BaseException] = []
    _starting.interrupts = interrupts
    try:
        code: int = call(cipher, address, size, COMPLETION, key)
    finally:
        _starting.interrupts = outer
    if interrupts:
        raise interrupts[0]
    return code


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
        inherited = _inherited.get(library.path, 0)
        while library.completions_running() > inherited:
            time.sleep(0.001)


def _forget_the_parent() -> None:
    """In a child after fork(): the parent's operations run in the parent only,
    and the threads of its completions are not here. Their futures end
    cancelled; the exit waits for this process's own operations only."""
    global _lock
    _lock = threading.Lock()  # a thread that held it is not here
    parents = list(_waiting.values())
    _waiting.clear()
    for library in loaded():
        _inherited[library.path] = library.completions_running()
    for _, future, _, _ in parents:
        try:
            future.cancel()
        except Exception:  # a closed loop: nothing here waits for it
            pass


os.register_at_fork(after_in_child=_forget_the_parent)


def _settle(future: "asyncio.Future[Optional[str]]", code: int, outcome: _Outcome) -> None:
    """On the future's loop: ends the future with the outcome, unless the
    awaiting task was cancelled. Only an operation that yields the text
    succeeds with a str."""
    try:
        if future.done():
            return
        if isinstance(outcome, BaseException):
            future.set_exception(outcome)
        elif code < 0:
            future.set_exception(error_for(code, decode(outcome if isinstance(outcome, bytes) else None)))
        else:
            future.set_result(outcome if isinstance(outcome, str) else None)
    except Exception as failure:  # the result could not be made (MemoryError)
        if not future.done():
            future.set_exception(failure)
    finally:
        if not future.done():  # an interrupt goes on to the loop's caller; the operation ends cancelled
            future.cancel()


def _hand_over(key: int, code: int, outcome: _Outcome) -> None:
    """Queues the settling of the operation's future on its loop, then drops
    its entry. Done again after an interrupt, it changes nothing: the second
    settling finds the future done."""
    entry = _waiting.get(key)
    if entry is not None:
        loop, future, _, _ = entry
        try:
            loop.call_soon_threadsafe(_settle, future, code, outcome)
        except RuntimeError:
            if not loop.is_closed():
                raise
            # A closed loop runs nothing more: nobody waits for this outcome.
    _waiting.pop(key, None)


def _completed(context: Optional[int], code: int, text: Optional[int], length: int) -> None:
    """The completion of every operation. Whatever is raised in it (a
    MemoryError while the outcome is copied, a KeyboardInterrupt from a signal
    handler when it runs on the main thread, a closed loop), the operation's
    entry leaves _waiting, and its future ends with the outcome, else with the
    failure that kept it (unless all _TRIES tries were cut short). An
    interrupt is raised again after that: by the starting call when the
    completion runs inside it, else here, where ctypes reports it."""
    key = context or 0
    outcome: Optional[_Outcome] = None
    interrupts: List[BaseException] = []
    for _ in range(_TRIES):
        try:
            if outcome is None:
                outcome = _copy(key, code, text, length)
            _hand_over(key, code, outcome)
            break
        except Exception as failure:  # the outcome could not be copied or handed over
            outcome = failure
        except BaseException as interrupt:  # not about the operation: raised once it has ended
            interrupts.append(interrupt)
    _waiting.pop(key, None)
    if interrupts:
        starting: Optional[List[BaseException]] = getattr(_starting, "interrupts", None)
        if starting is None:
            raise interrupts[0]
        starting.append(interrupts[0])


def _copy(key: int, code: int, text: Optional[int], length: int) -> Union[str, bytes]:
    """The text of an operation that yields it, as a str (filled into the one
    made for it where it can be), else the message as bytes."""
    entry = _waiting.get(key)
    if code >= 0 and entry is not None and entry[2]:
        return ascii_text(text, length, entry[3])
    return ctypes.string_at(text, length) if text and length else b""


# Kept alive for as long as the module: the component may call it at any time.
COMPLETION = Completion(_completed)
