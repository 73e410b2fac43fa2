"""The bridge from the component's operations to asyncio futures.

Every event loop that awaits an operation has one queue of the C interface.
An operation's outcome waits there, held in C, until the loop's own thread
takes it: the loop watches the queue's descriptor like any input
(add_reader) and settles the operation's future when it becomes readable;
or, where the loop has nothing else to run, the awaiting task takes the
outcome after a brief wait on the loop's thread (Queue.result), saving the
loop a wake-up. No Python code runs on the component's threads, so nothing
that befalls Python code (an exception, an interrupt, an interpreter that is
ending) can happen there. On the loop's thread an outcome leaves the queue only once its
future has ended: whatever interrupts the settling leaves it to be taken
again the next time round.

The loop holds its queue, through the reader, and the queue holds the
futures it waits for: a closed loop lets go of both, like of any input it
was watching.
"""

from __future__ import annotations

import asyncio
import ctypes
import itertools
import os
import threading
import time
import weakref
from typing import Dict, Optional, Sized, Tuple

from ._buffers import ascii_text, blank_ascii
from ._library import CLibrary, Outcome, decode
from .errors import error_for

# The future, whether the operation yields the Base64 text, and the str made
# for that text when it can be filled in place (blank_ascii).
_Entry = Tuple["asyncio.Future[Optional[str]]", bool, Optional[str]]

_tokens = itertools.count(1)


class Queue:
    """One queue of the C interface, watched by one loop, and the futures
    of the operations whose outcomes are to come into it."""

    def __init__(self, library: CLibrary, loop: asyncio.AbstractEventLoop) -> None:
        handle = ctypes.c_void_p()
        library.check(library.queue_create(ctypes.byref(handle)))
        self.library = library
        self.handle: int = handle.value or 0
        self.waiting: Dict[int, _Entry] = {}
        self._outcome = Outcome()
        try:
            loop.add_reader(library.queue_descriptor(self.handle), self._drain)
        except BaseException:
            library.queue_close(self.handle)
            self.handle = 0
            raise
        _live.add(self)

    def __del__(self) -> None:
        # Once its loop has let go of it; operations still under way keep the C queue.
        if self.handle:
            self.library.queue_close(self.handle)

    def register(self, future: "asyncio.Future[Optional[str]]", text: bool, size: int = 0) -> int:
        """A token for an operation about to start; `text` when it yields the
        Base64 text of `size` bytes. That text's str is made here, on the
        starting thread, and filled when the outcome is taken: the text is
        copied once."""
        blank = blank_ascii(4 * ((size + 2) // 3)) if text else None
        token = next(_tokens)
        self.waiting[token] = (future, text, blank)
        return token

    def forget(self, token: int) -> None:
        """Drops the token of an operation whose starting call failed or was
        cut short; an outcome that comes for it is dropped too."""
        self.waiting.pop(token, None)

    async def result(self, future: "asyncio.Future[Optional[str]]") -> Optional[str]:
        """The result of the operation just started with `future`. Like an
        await of the future, it passes once through the loop, which runs
        what else is ready while the operation runs on the pool; then, when
        the loop has nothing else to run and would sleep until the
        descriptor wakes it (15-20 us on another processor), it waits a
        moment for the outcome in C, without the GIL (the runtime's rule:
        never on one processor, never while such waits stop paying, at most
        50 us), and settles the future at once when it came. On one
        processor, and in a loop that does not show what it has to run, it
        awaits the future at once, as no wait would be made."""
        ready = _ready_callbacks() if _several_processors() else None
        if ready is not None and not future.done():
            try:
                await asyncio.sleep(0)
                if not future.done() and not ready and self.library.queue_wait_briefly(self.handle):
                    self._drain()
            except BaseException:  # cancelled, or interrupted: the outcome that comes finds its future ended
                future.cancel()
                raise
        return await future

    def _drain(self) -> None:
        """On the loop's thread, while the descriptor is readable: settles the
        future of every outcome waiting. Each step may be interrupted and
        done again: an outcome stays first in the queue until its future has
        ended and its entry has gone."""
        library, handle, outcome = self.library, self.handle, self._outcome
        while library.queue_peek(handle, outcome):
            entry = self.waiting.get(outcome.token)
            if entry is not None:
                _settle(entry, outcome)
                self.waiting.pop(outcome.token, None)
            library.queue_pop(handle)


# Each loop's queues, one per C interface (by path), as long as the loop holds them.
_queues: "weakref.WeakKeyDictionary[asyncio.AbstractEventLoop, Dict[str, weakref.ReferenceType[Queue]]]" = (
    weakref.WeakKeyDictionary())
_live: "weakref.WeakSet[Queue]" = weakref.WeakSet()
_making = threading.Lock()  # held while a queue is made


def queue_for(library: CLibrary, loop: asyncio.AbstractEventLoop) -> Queue:
    """`loop`'s queue of `library`, made at the first call."""
    queue = _find(library, loop)
    if queue is None:
        with _making:
            queue = _find(library, loop)
            if queue is None:
                queue = Queue(library, loop)
                _queues.setdefault(loop, {})[library.path] = weakref.ref(queue)
    return queue


def _find(library: CLibrary, loop: asyncio.AbstractEventLoop) -> Optional[Queue]:
    queues = _queues.get(loop)
    reference = queues.get(library.path) if queues is not None else None
    return reference() if reference is not None else None


_affinity = threading.local()  # whether each thread may run on several processors, and when to read it again


def _several_processors() -> bool:
    """Whether this thread may run on more than one processor; read again
    at most every 100 ms (a system call), since affinity can change."""
    now = time.monotonic()
    if now >= getattr(_affinity, "next_reading", 0.0):
        _affinity.several = len(os.sched_getaffinity(0)) > 1
        _affinity.next_reading = now + 0.1
    several: bool = _affinity.several
    return several


def _ready_callbacks() -> "Optional[Sized]":
    """The callbacks the running loop has ready to run (asyncio's loops show
    theirs); None for a loop that does not show them."""
    ready: Optional[Sized] = getattr(asyncio.get_running_loop(), "_ready", None)
    return ready


def _settle(entry: _Entry, outcome: Outcome) -> None:
    """Ends the future with the outcome, unless it has ended already (the
    awaiting task was cancelled, or an earlier try settled it). Only an
    operation that yields the text succeeds with a str."""
    future, text, blank = entry
    if future.done():
        return
    try:
        if outcome.result < 0:
            message = ctypes.string_at(outcome.text, outcome.length) if outcome.length else b""
            future.set_exception(error_for(outcome.result, decode(message)))
        else:
            future.set_result(ascii_text(outcome.text, outcome.length, blank) if text else None)
    except Exception as failure:  # the result could not be made (MemoryError)
        if not future.done():
            future.set_exception(failure)


def _forget_the_parent() -> None:
    """In a child after fork(): the parent's operations run in the parent
    only, and their outcomes never come here. Their futures end cancelled.
    The C interface gave the child's queues descriptors of their own."""
    global _making
    _making = threading.Lock()  # a thread that held it is not here
    for queue in list(_live):
        parents = list(queue.waiting.values())
        queue.waiting.clear()
        for future, _, _ in parents:
            try:
                future.cancel()
            except Exception:  # a closed loop: nothing here waits for it
                pass


os.register_at_fork(after_in_child=_forget_the_parent)
