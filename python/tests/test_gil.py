"""The blocking calls release the GIL while the component works: two threads
encrypting together take clearly less than twice one thread alone."""

from __future__ import annotations

import ctypes
import os
import threading
import time
from typing import Callable

import pytest

import sorvane

DATA = bytes(2 << 20)
CALLS = 3
ATTEMPTS = 5


def cores() -> int:
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)


def wall_time(encrypt: Callable[[bytes], object], threads: int) -> float:
    def work() -> None:
        for _ in range(CALLS):
            encrypt(DATA)

    workers = [threading.Thread(target=work) for _ in range(threads)]
    start = time.perf_counter()
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    return time.perf_counter() - start


def best_ratio(encrypt: Callable[[bytes], object], stop_below: float) -> float:
    """The lowest ratio of two threads' time to one's over a few attempts
    (a busy machine slows single attempts, never all of them)."""
    best = float("inf")
    for _ in range(ATTEMPTS):
        encrypt(DATA)  # warm
        best = min(best, wall_time(encrypt, 2) / wall_time(encrypt, 1))
        if best < stop_below:
            break
    return best


@pytest.mark.skipif(cores() < 2, reason="needs two cores")
def test_two_threads_take_less_than_twice_one(cipher) -> None:
    assert best_ratio(cipher.encrypt, stop_below=1.6) < 1.6


@pytest.mark.skipif(cores() < 2, reason="needs two cores")
def test_the_measurement_tells_a_call_that_holds_the_gil(cipher) -> None:
    # The same C call through ctypes.PyDLL, which keeps the GIL: this must
    # look serial, or the test above proves nothing.
    held = ctypes.PyDLL(cipher._library.path)
    held.sorvane_encrypt.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t,
                                     ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t)]
    held.sorvane_encrypt.restype = ctypes.c_int32

    def encrypt_holding_the_gil(data: bytes) -> None:
        text, length = ctypes.c_void_p(), ctypes.c_size_t()
        assert held.sorvane_encrypt(cipher._cipher, data, len(data), ctypes.byref(text), ctypes.byref(length)) == 0
        cipher._library.text_free(text)

    assert best_ratio(encrypt_holding_the_gil, stop_below=0) > 1.7
