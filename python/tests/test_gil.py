"""The blocking calls release the GIL while the component works: another
thread runs Python code while one waits in the C interface's encrypt.

With a switch interval far longer than the test, a thread gives up the GIL
only where it blocks, so the other thread can run while the call is in
progress only if the call released the GIL. No timing is judged: the other
thread looks at what the calling thread was doing when it got to run. The
call measured is the C function as the package binds it, alone: the calls
around it (freeing the text) release the GIL too."""

from __future__ import annotations

import ctypes
import sys
import threading
from typing import Any, Callable, Iterator, List

import pytest

DATA = bytes(64 << 20)  # a call long enough for the other thread to be woken inside it
ATTEMPTS = 5


@pytest.fixture
def no_forced_switches() -> Iterator[None]:
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        yield
    finally:
        sys.setswitchinterval(interval)


def states_seen(cipher: Any, encrypt: Callable[..., int]) -> List[str]:
    """For each attempt, what the calling thread was doing when this thread
    first got the GIL after the calling thread had started `encrypt`."""
    seen: List[str] = []
    for _ in range(ATTEMPTS):
        state = "starting"
        started, finished = threading.Event(), threading.Event()
        text, length = ctypes.c_void_p(), ctypes.c_size_t()
        arguments = (cipher._cipher, DATA, len(DATA), ctypes.byref(text), ctypes.byref(length))

        def call() -> None:
            nonlocal state
            state = "calling"
            started.set()  # wakes this thread, which then waits for the GIL
            assert encrypt(*arguments) == 0
            state = "returned"
            finished.set()

        caller = threading.Thread(target=call)
        caller.start()
        started.wait()
        seen.append(state)
        finished.wait()
        caller.join()
        cipher._library.text_free(text)
    return seen


def test_another_thread_runs_while_a_blocking_call_works(cipher, no_forced_switches) -> None:
    seen = states_seen(cipher, cipher._library.encrypt)
    assert "calling" in seen, seen


def test_the_measurement_tells_a_call_that_holds_the_gil(cipher, no_forced_switches) -> None:
    # The same C function through ctypes.PyDLL, which keeps the GIL: the
    # other thread must never run inside it, or the test above proves nothing.
    held = ctypes.PyDLL(cipher._library.path).sorvane_encrypt
    held.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_void_p),
                     ctypes.POINTER(ctypes.c_size_t)]
    held.restype = ctypes.c_int32
    assert states_seen(cipher, held) == ["returned"] * ATTEMPTS
