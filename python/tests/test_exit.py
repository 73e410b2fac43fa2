"""A program that ends right after its last asynchronous call ends cleanly:
no completion reaches an interpreter that is shutting down."""

from __future__ import annotations

import subprocess
import sys

PROGRAM = r"""
import asyncio, sys, sorvane
sys.setswitchinterval(1e-6)  # hand the GIL over at every chance: widens any window
cipher = sorvane.Sorvane()
cipher.prepare(open(sys.argv[1], "rb").read())
async def main():
    for _ in range(20):
        await asyncio.gather(*(cipher.encrypt_async(bytes([i]) * 16) for i in range(50)))
asyncio.run(main())
"""


def test_ending_the_interpreter_after_many_completions(key_holder) -> None:
    # The fault shows in a few percent of exits: many programs, some at once.
    for attempt in range(6):
        programs = [subprocess.Popen([sys.executable, "-c", PROGRAM, str(key_holder.table_file)],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for _ in range(8)]
        for program in programs:
            _, errors = program.communicate(timeout=120)
            assert program.returncode == 0, (attempt, program.returncode, errors.decode(errors="replace")[-2000:])


# An event loop of the program's own that widens both windows without touching
# the package: the completing thread dawdles after handing over the outcome,
# so the program reaches its exit meanwhile, and then drops the last reference
# to the loop, whose finalizer gives up the GIL (as any I/O in a finalizer does).
LINGERING_LOOP = r"""
import asyncio, sys, time, sorvane
class Loop(asyncio.SelectorEventLoop):
    def call_soon_threadsafe(self, *arguments, **options):
        handle = super().call_soon_threadsafe(*arguments, **options)
        time.sleep(0.01)
        return handle
    def __del__(self):
        time.sleep(0.01)
        super().__del__()
cipher = sorvane.Sorvane()
cipher.prepare(open(sys.argv[1], "rb").read())
loop = Loop()
loop.run_until_complete(cipher.encrypt_async(b"x" * 16))
loop.close()
del loop
"""

# A daemon thread that keeps starting operations while the program ends, and
# an exit hook (registered before the package's, so it runs after it) that
# gives the daemon time to start one after the package's hook has returned.
DAEMON_STARTS_LATE = r"""
import atexit, time
atexit.register(time.sleep, 0.01)
import asyncio, os, sys, threading, sorvane
cipher = sorvane.Sorvane()
cipher.prepare(open(sys.argv[1], "rb").read())
running = threading.Event()
def keep_encrypting():
    async def forever():
        while True:
            await asyncio.gather(*(cipher.encrypt_async(b"x" * 16) for _ in range(8)))
            running.set()
    try:
        asyncio.run(forever())
    except BaseException as refused:  # only the package's refusal is expected
        if "at interpreter exit" not in str(refused):
            os._exit(3)
threading.Thread(target=keep_encrypting, daemon=True).start()
running.wait()
"""


def run_many(program: str, table_file, count: int) -> None:
    programs = [subprocess.Popen([sys.executable, "-c", program, str(table_file)],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE) for _ in range(count)]
    for number, running in enumerate(programs):
        _, errors = running.communicate(timeout=120)
        assert running.returncode == 0, (number, running.returncode, errors.decode(errors="replace")[-2000:])


def test_a_completion_that_drops_the_last_reference_to_its_loop_at_exit(key_holder) -> None:
    run_many(LINGERING_LOOP, key_holder.table_file, 16)


def test_operations_started_by_a_daemon_thread_during_exit(key_holder) -> None:
    run_many(DAEMON_STARTS_LATE, key_holder.table_file, 16)
