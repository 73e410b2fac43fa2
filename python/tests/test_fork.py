"""A child forked while operations are pending ends like any program: its
exit waits for none of the parent's operations, no outcome of the parent's
comes to it, what it does with its copy of the parent's loop takes nothing
from the parent, and its own operations work."""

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

# The child runs its copy of the parent's loop a while (the parent's
# operations end cancelled there: none of their outcomes may come to it, nor
# be taken from the parent), makes an
# operation of its own, on that loop and on a new one, and ends through
# sys.exit (exit hooks run); the parent waits for the child for a bounded
# time only, and then its operations complete.
FORK = r"""
pid = os.fork()
if pid == 0:
    loop.run_until_complete(asyncio.sleep(0.05))  # the parent's futures end cancelled here
    assert all(task.cancelled() for task in pending), "an outcome of the parent's came to the child"
    assert loop.run_until_complete(cipher.encrypt_async(b"child")) == cipher.encrypt(b"child")
    assert asyncio.run(cipher.encrypt_async(b"child")) == cipher.encrypt(b"child")
    sys.exit(0)
code = exit_code_of(pid)  # first: whatever the child did is done when the parent looks
assert code == 0, code
texts = loop.run_until_complete(asyncio.gather(*pending))
assert all(text == cipher.encrypt(data) for text, data in zip(texts, inputs))
print("both ended")
"""

# One turn of the loop that runs the tasks' first steps, which start their
# operations, and takes no outcome: it stops before it looks at its input again.
PRELUDE += r"""
def start(tasks):
    loop.call_soon(loop.stop)
    loop.run_forever()
    assert not any(task.done() for task in tasks)
    return tasks
"""

# Large operations, just started.
PENDING = r"""
inputs = [bytes([i]) * (8 << 20) for i in range(8)]
pending = start([loop.create_task(cipher.encrypt_async(data)) for data in inputs])
"""

# Outcomes that have come and wait, not yet taken by the loop: the queue's
# descriptor is readable when the fork copies it.
OUTCOMES_WAITING = r"""
import select
inputs = [bytes([i]) * 64 for i in range(4)]
pending = start([loop.create_task(cipher.encrypt_async(data)) for data in inputs])
descriptor = cipher._library.queue_descriptor(sorvane._completions.queue_for(cipher._library, loop).handle)
assert select.select([descriptor], [], [], 20)[0], "no outcome came"
"""

CASES = {"operations pending": PENDING, "outcomes waiting to be taken": OUTCOMES_WAITING}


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


# Another thread holds one of the package's locks (as it does for a few lines
# of every call, or while it loads a library) when this one forks: the child
# must not start with that lock held by a thread it does not have.
LOCK_HELD_AT_FORK = r"""
import threading
import sorvane._cipher, sorvane._keyholder_library, sorvane.keyholder
lock = {"calls": sorvane._cipher._calls_lock, "key holder loading": sorvane._keyholder_library._loading}[sys.argv[2]]
taken, go_on = threading.Event(), threading.Event()
def hold():
    with lock:
        taken.set()
        go_on.wait(0.3)
holder = threading.Thread(target=hold)
holder.start()
taken.wait()
threading.Timer(0.1, go_on.set).start()
pid = os.fork()
if pid == 0:
    fresh = sorvane.Sorvane()
    fresh.prepare(open(sys.argv[1], "rb").read())
    key = sorvane.keyholder.make_key()
    os._exit(0 if fresh.encrypt(b"child") == cipher.encrypt(b"child") and len(key) == 16 else 3)
holder.join()
code = exit_code_of(pid)
assert code == 0, code
print("the child ended")
"""


@pytest.mark.parametrize("lock", ["calls", "key holder loading"])
def test_a_child_forked_while_another_thread_holds_a_lock_of_the_package_works(key_holder, lock: str) -> None:
    done = run(PRELUDE + LOCK_HELD_AT_FORK, str(key_holder.table_file), lock)
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.split() == ["the", "child", "ended"]
