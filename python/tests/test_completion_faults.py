"""Whatever is raised inside a completion (a MemoryError while its outcome is
copied, a KeyboardInterrupt from a signal handler), the operation's future
ends and the interpreter still exits. Each case runs in a program of its own:
a fault shows as an await, or an exit, that never ends."""

from __future__ import annotations

import pytest

from subprograms import run

PRELUDE = r"""
import asyncio, base64, ctypes, signal, sys, threading, sorvane
prepared = sorvane.Sorvane()
prepared.prepare(open(sys.argv[1], "rb").read())
unprepared = sorvane.Sorvane()
DATA = b"x" * 100
armed = [False]

def on_pool_thread():
    return threading.current_thread() is not threading.main_thread()

def once(fault, where=lambda: True):
    # The next copy of an outcome out of a completion running `where` meets
    # `fault` first: a text is copied with memmove, a message with string_at.
    def faulty(real):
        def copy(*arguments):
            if armed[0] and where():
                armed[0] = False
                fault()
            return real(*arguments)
        return copy
    armed[0] = True
    ctypes.string_at, ctypes.memmove = faulty(ctypes.string_at), faulty(ctypes.memmove)

def no_memory():
    raise MemoryError

def interrupt(*_):
    raise KeyboardInterrupt

def outcome(cipher, loop=None):
    # What the await gives: "text" for the right Base64 text, else the exception's kind.
    loop = loop or asyncio.new_event_loop()
    try:
        text = loop.run_until_complete(cipher.encrypt_async(DATA))
        return "text" if text == prepared.encrypt(DATA) else "wrong text " + text
    except BaseException as raised:
        return type(raised).__name__
    finally:
        loop.close()

def fired(cipher, make_loop=asyncio.new_event_loop):
    # The outcome of the first operation whose completion met the fault (one
    # whose work ended before the starting call returned completes on the
    # starting thread, where a fault for pool threads is not armed).
    for _ in range(100):
        result = outcome(cipher, make_loop())
        if not armed[0]:
            return result
    return "the fault never fired"
"""

# An event loop whose next hand-over from a pool thread meets an interrupt.
INTERRUPTED_HAND_OVER = r"""
class Loop(asyncio.SelectorEventLoop):
    def call_soon_threadsafe(self, *arguments, **options):
        if armed[0] and on_pool_thread():
            armed[0] = False
            raise KeyboardInterrupt
        return super().call_soon_threadsafe(*arguments, **options)
armed[0] = True
print(fired(prepared, Loop), outcome(prepared))
"""

# The loop is closed before the completion comes; nobody can await it.
CLOSED_LOOP = r"""
loop = asyncio.new_event_loop()
task = loop.create_task(prepared.encrypt_async(bytes(4 << 20)))
loop.run_until_complete(asyncio.sleep(0))
loop.close()
del task
print("closed", outcome(prepared))
"""

CASES = {
    # A completion on a pool thread, and one inside the starting call (an
    # unprepared cipher fails at once), each followed by a plain operation.
    "memory runs out copying a text": ("once(no_memory); print(outcome(prepared), outcome(prepared))",
                                       "MemoryError text", None),
    "memory runs out copying a message": ("once(no_memory); print(outcome(unprepared), outcome(unprepared))",
                                          "MemoryError NotPreparedError", None),
    # No signal handler runs on a pool thread; raised there directly, the
    # interrupt cannot reach the caller and is reported by ctypes.
    "an interrupt on a pool thread": ("once(interrupt, on_pool_thread); print(fired(prepared), outcome(prepared))",
                                      "text text", "KeyboardInterrupt"),
    "an interrupt in the hand-over": (INTERRUPTED_HAND_OVER, "text text", "KeyboardInterrupt"),
    # The signal lands while the completion runs inside the starting call:
    # the interrupt comes out of the await, as from any code it stopped.
    "a SIGINT handler that raises": ("signal.signal(signal.SIGINT, interrupt)\n"
                                     "once(lambda: signal.raise_signal(signal.SIGINT))\n"
                                     "print(outcome(unprepared), outcome(unprepared))",
                                     "KeyboardInterrupt NotPreparedError", None),
    "a closed loop": (CLOSED_LOOP, "closed text", "Task was destroyed but it is pending"),
}


@pytest.mark.parametrize("case", CASES)
def test_every_completion_ends_its_future(key_holder, case: str) -> None:
    body, awaited, reported = CASES[case]  # reported: what stderr shows, None for nothing
    done = run(PRELUDE + body, str(key_holder.table_file))
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.split() == awaited.split(), done.stderr[-2000:]
    if reported:
        assert reported in done.stderr
    else:
        assert done.stderr == ""
