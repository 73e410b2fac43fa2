"""Time of one encryption from Python, 16 B and 1 MiB, beside
bench/interfaces/sorvane_call_overhead_bench (C++ and C on the same
component). Usage:

    python3 call_overhead.py TABLE [COMPONENT]

Rounds of the variants are interleaved, so that a busy machine slows all of
them alike. Prints the median and the best round, in microseconds per call.
"""

from __future__ import annotations

import asyncio
import ctypes
import statistics
import sys
import time
from typing import Callable, Dict, List

import sorvane


def main() -> None:
    with open(sys.argv[1], "rb") as file:
        table = file.read()
    cipher = sorvane.Sorvane(sys.argv[2] if len(sys.argv) > 2 else None)
    cipher.prepare(table)
    library, handle = cipher._library, cipher._cipher
    for size, calls in ((16, 5000), (1 << 20, 10)):
        data = bytes([0xA5]) * size

        def blocking(n: int) -> None:
            for _ in range(n):
                cipher.encrypt(data)

        def awaited(n: int) -> None:
            async def loop() -> None:
                for _ in range(n):
                    await cipher.encrypt_async(data)

            asyncio.run(loop())

        def bare_ctypes(n: int) -> None:  # the C call alone, as little Python as can be
            text, length = ctypes.c_void_p(), ctypes.c_size_t()
            for _ in range(n):
                library.encrypt(handle, data, size, ctypes.byref(text), ctypes.byref(length))
                library.text_free(text)

        variants: Dict[str, Callable[[int], None]] = {
            "Sorvane.encrypt": blocking,
            "Sorvane.encrypt_async": awaited,
            "sorvane_encrypt via ctypes": bare_ctypes,
        }
        times: Dict[str, List[float]] = {name: [] for name in variants}
        blocking(max(calls // 10, 1))  # warm
        for _ in range(9):
            for name, run in variants.items():
                start = time.perf_counter()
                run(calls)
                times[name].append((time.perf_counter() - start) / calls * 1e6)
        for name, values in times.items():
            print(f"{name:27} {size:8} B  median {statistics.median(values):10.2f} us  best {min(values):10.2f} us")


if __name__ == "__main__":
    main()
