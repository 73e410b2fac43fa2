"""Time of one encryption from Python, 16 B and 1 MiB, blocking and with
asyncio, beside bench/interfaces/sorvane_call_overhead_bench (C++ and C on
the same component). Usage:

    python3 call_overhead.py TABLE [COMPONENT]

Prints the median and the best of several rounds, in microseconds per call.
"""

from __future__ import annotations

import asyncio
import statistics
import sys
import time
from typing import Callable, List

import sorvane


def per_call(run: Callable[[int], None], calls: int, rounds: int = 7) -> List[float]:
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        run(calls)
        times.append((time.perf_counter() - start) / calls * 1e6)
    return times


def main() -> None:
    table = open(sys.argv[1], "rb").read()
    cipher = sorvane.Sorvane(sys.argv[2] if len(sys.argv) > 2 else None)
    cipher.prepare(table)
    for size, calls in ((16, 20000), (1 << 20, 20)):
        data = bytes([0xA5]) * size

        def blocking(n: int) -> None:
            for _ in range(n):
                cipher.encrypt(data)

        def awaited(n: int) -> None:
            async def loop() -> None:
                for _ in range(n):
                    await cipher.encrypt_async(data)

            asyncio.run(loop())

        blocking(calls // 10 or 1)  # warm
        for name, run in (("encrypt", blocking), ("encrypt_async", awaited)):
            times = per_call(run, calls)
            print(f"{name:14} {size:8} B  median {statistics.median(times):10.2f} us  best {min(times):10.2f} us")


if __name__ == "__main__":
    main()
