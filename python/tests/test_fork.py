"""A child forked while operations are pending ends like any program: its
exit waits neither for the parent's operations nor for the parent's
completions, whose threads it does not have, no completion of the parent's
runs in it, and its own operations work."""

from __future__ import annotations

import pytest

from subprograms import run

PRELUDE = r"""
import asyncio, ctypes, os, selectors, sys, time, sorvane
cipher = sorvane.Sorvane()
cipher.prepare(open(sys.argv[1], "rb").read())
# select() keeps no state in the kernel: the child's copy of this loop, ended
# at its exit, cannot take the parent's wake-up from an epoll they would share.
loop = asyncio.SelectorEventLoop(selectors.SelectSelector())

# The child's exit code, waited for 20 s at most.
def exit_code_of(pid):
    for _ in range(2000):
        ended, status = os.waitpid(pid, os.WNOHANG)
        if ended:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.01)
    os.kill(pid, 9)
    sys.exit("a child did not end")
"""

# The child makes an operation of its own and ends through sys.exit (exit
# hooks run); the parent's operations still complete, and it waits for the
# child for a bounded time only.
FORK = r"""
pid = os.fork()
if pid == 0:
    assert asyncio.run(cipher.encrypt_async(b"child")) == cipher.encrypt(b"child")
    sys.exit(0)
texts = loop.run_until_complete(asyncio.gather(*pending))
assert all(text == cipher.encrypt(data) for text, data in zip(texts, inputs))
code = exit_code_of(pid)
assert code == 0, code
print("both ended")
"""

# Large operations, just started.
PENDING = r"""
inputs = [bytes([i]) * (8 << 20) for i in range(8)]
pending = [loop.create_task(cipher.encrypt_async(data)) for data in inputs]
loop.run_until_complete(asyncio.sleep(0))
assert not any(task.done() for task in pending)
"""

# A completion entered on a pool thread: it waits for the GIL, which this
# thread keeps (a long switch interval, and a look at the count through a
# PyDLL, which does not release it), so the fork copies its count but not it.
COMPLETION_RUNNING = r"""
running = ctypes.PyDLL(sorvane._library.loaded()[0].path).sorvane_completions_running
running.restype = ctypes.c_size_t
sys.setswitchinterval(30)
inputs = []
for attempt in range(200):
    inputs.append(b"y" * 64)
    pending = [loop.create_task(cipher.encrypt_async(inputs[-1]))]
    loop.run_until_complete(asyncio.sleep(0))
    deadline = time.monotonic() + 0.5
    while not running() and time.monotonic() < deadline:
        pass
    if running():
        break
    loop.run_until_complete(pending[0])
    inputs.pop()
else:
    sys.exit("no completion was caught running")
"""

CASES = {"operations pending": PENDING, "a completion running on a pool thread": COMPLETION_RUNNING}


@pytest.mark.parametrize("case", CASES)
def test_a_forked_child_ends_at_once(key_holder, case: str) -> None:
    done = run(PRELUDE + CASES[case] + FORK, str(key_holder.table_file))
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.split() == ["both", "ended"]


# Children forked at many points of a prepare of a new object, which runs on
# another thread: each prepares that object and encrypts with it, wherever
# the parent's prepare was (queued, copying, checking, keeping, done).
PREPARE_FORKED = r"""
import threading
table = open(sys.argv[1], "rb").read()
data = b"the child's own message"
expected = cipher.encrypt(data)

def prepare_on_a_thread(fresh):
    preparing = threading.Thread(target=fresh.prepare, args=(table,))
    preparing.start()
    return preparing

def took():
    times = []
    for _ in range(9):
        start = time.perf_counter()
        prepare_on_a_thread(sorvane.Sorvane()).join()
        times.append(time.perf_counter() - start)
    return sorted(times)[4]

span = 1.5 * took()
points = 100
for point in range(points):
    fresh = sorvane.Sorvane()
    start = time.perf_counter()
    preparing = prepare_on_a_thread(fresh)
    while time.perf_counter() - start < span * point / points:
        pass
    pid = os.fork()
    if pid == 0:
        fresh.prepare(table)
        os._exit(0 if fresh.encrypt(data) == expected else 3)
    preparing.join()
    code = exit_code_of(pid)
    assert code == 0, (point, code)
print("every child ended")
"""


def test_a_child_forked_during_a_prepare_prepares_and_encrypts(key_holder) -> None:
    done = run(PRELUDE + PREPARE_FORKED, str(key_holder.table_file))
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.split() == ["every", "child", "ended"]


# Each child ends at once, with no work of its own, while the parent's
# operation is still queued or running: at its exit the component's pool
# refuses that work, and the parent's completion must not run in the child,
# whose interpreter has ended by then.
EXIT_AT_ONCE = r"""
data = b"z" * (4 << 20)
expected = cipher.encrypt(data)
codes = []
for _ in range(30):
    task = loop.create_task(cipher.encrypt_async(data))
    loop.run_until_complete(asyncio.sleep(0))
    pid = os.fork()
    if pid == 0:
        sys.exit(0)
    codes.append(exit_code_of(pid))
    assert loop.run_until_complete(task) == expected
print(*codes)
"""


def test_children_that_exit_at_once_call_no_completion_of_the_parent(key_holder) -> None:
    done = run(PRELUDE + EXIT_AT_ONCE, str(key_holder.table_file))
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.split() == ["0"] * 30, f"exit codes of the children (-11: SIGSEGV): {done.stdout}"
