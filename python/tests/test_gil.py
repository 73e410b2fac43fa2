"""The blocking calls release the GIL while the component works: two threads
encrypting together take clearly less than twice one thread alone."""

from __future__ import annotations

import ctypes
import os
import threading
import time
from typing import Callable, List

import pytest

import sorvane

DATA = bytes(8 << 20)
CALLS = 2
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


def ratios_until(encrypt: Callable[[bytes], object], enough: Callable[[float], bool]) -> List[float]:
    """Ratios of two threads' shortest wall time to one thread's shortest,
    measured until one is `enough` or the attempts run out. The shortest
    time is what the work itself costs: a busy machine only ever adds to a
    measurement, so the minima compare the calls and not the load."""
    ratios: List[float] = []
    one: List[float] = []
    two: List[float] = []
    for _ in range(ATTEMPTS):
        encrypt(DATA)  # warm
        two.append(wall_time(encrypt, 2))
        one.append(wall_time(encrypt, 1))
        ratios.append(min(two) / min(one))
        if enough(ratios[-1]):
            break
    return ratios


@pytest.mark.skipif(cores() < 2, reason="needs two cores")
def test_two_threads_take_less_than_twice_one(cipher) -> None:
    ratios = ratios_until(cipher.encrypt, lambda ratio: ratio < 1.6)
    assert ratios[-1] < 1.6, ratios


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

    ratios = ratios_until(encrypt_holding_the_gil, lambda ratio: ratio > 1.7)
    assert ratios[-1] > 1.7, ratios
