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
