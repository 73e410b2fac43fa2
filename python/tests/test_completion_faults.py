"""Whatever is raised while an outcome is taken (a MemoryError while it is
copied, a KeyboardInterrupt from a signal handler), the operation's future
ends and the interpreter still exits; and no Python code runs on the
component's threads. Each case runs in a program of its own: a fault shows
as an await, or an exit, that never ends."""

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

# An event loop whose next hand-over from a pool thread would meet an interrupt.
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
    # Nothing of an outcome is copied, or handed to a loop, on a pool thread:
    # a fault armed for the first time that happens never fires.
    "a fault in a copy on a pool thread": ("once(interrupt, on_pool_thread); print(fired(prepared), outcome(prepared))",
                                           "the fault never fired text", None),
    "a fault in a hand-over from a pool thread": (INTERRUPTED_HAND_OVER, "the fault never fired text", None),
    # The signal lands while the outcome is taken on the loop's thread: the
    # interrupt comes out of the loop, as from any code it stopped.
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


# One SIGINT a millisecond, from a process of its own, while operations that
# end at once (an unprepared cipher) and on a pool thread (a prepared one)
# are awaited one after another. The handler raises KeyboardInterrupt at
# whatever line of the package's own it lands on, and lets the signal pass
# elsewhere (asyncio's own code is not what is tested: an interrupt inside
# the call_soon that wakes a task loses that task, whoever ended its
# future), and the program runs its loop again after each one: every
# operation must end, with its text, its failure, or the interrupt.
INTERRUPT_STORM = r"""
import asyncio, os, signal, subprocess, sys, time, sorvane
table = open(sys.argv[1], "rb").read()
prepared, unprepared = sorvane.Sorvane(), sorvane.Sorvane()
prepared.prepare(table)
DATA = b"x" * 100
expected = prepared.encrypt(DATA)
PACKAGE = os.path.dirname(sorvane.__file__)

def interrupt(signum, frame):
    if frame is not None and frame.f_code.co_filename.startswith(PACKAGE):
        raise KeyboardInterrupt

loop = asyncio.new_event_loop()
assert loop.run_until_complete(prepared.encrypt_async(DATA)) == expected  # the loop's queue exists
SENDER = "import os, sys, time\nparent = int(sys.argv[1])\nwhile os.getppid() == parent:\n" \
         "    os.kill(parent, 2)\n    time.sleep(0.001)"
signal.signal(signal.SIGINT, interrupt)
sender = subprocess.Popen([sys.executable, "-c", SENDER, str(os.getpid())])
state = {"done": 0, "task": None, "since": 0.0, "interrupts": 0, "ends": set()}

def run():
    # Resumable: an interrupt anywhere in it is caught below and it goes on.
    while state["done"] < 20000:
        if state["task"] is None:
            cipher = unprepared if state["done"] % 2 else prepared
            state["since"] = time.monotonic()
            state["task"] = loop.create_task(cipher.encrypt_async(DATA))
        task = state["task"]
        if not task.done():
            if time.monotonic() - state["since"] > 10:
                print("operation", state["done"], "never ended")
                sys.exit(1)
            awake = loop.call_later(1, loop.stop)  # back here at least once a second
            try:
                loop.run_until_complete(task)
            except (Exception, KeyboardInterrupt):
                pass
            finally:
                awake.cancel()
            continue
        if task.cancelled():
            state["ends"].add("CancelledError")
        elif task.exception() is not None:
            state["ends"].add(type(task.exception()).__name__)
        else:
            state["ends"].add("text" if task.result() == expected else "wrong text")
        state["task"] = None
        state["done"] += 1

while True:
    try:
        run()
        break
    except KeyboardInterrupt:
        state["interrupts"] += 1
signal.signal(signal.SIGINT, signal.SIG_IGN)
sender.kill()
sender.wait()
print(*sorted(state["ends"]))
"""


def test_an_interrupt_a_millisecond_in_the_packages_code_ends_every_await(key_holder) -> None:
    done = run(INTERRUPT_STORM, str(key_holder.table_file))
    assert done.returncode == 0, done.stdout[-500:] + done.stderr[-2000:]
    ends = done.stdout.split()
    assert "wrong" not in ends
    # Both kinds of operation ended as they should, and interrupts landed in the package's code.
    assert {"text", "NotPreparedError", "KeyboardInterrupt"} <= set(ends), done.stdout
