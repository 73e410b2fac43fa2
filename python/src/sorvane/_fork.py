"""Locks that a fork() never copies held."""

from __future__ import annotations

import os
import threading
from typing import TypeVar, Union

Lock = TypeVar("Lock", bound=Union["threading.Lock", "threading.RLock"])


def held_across_fork(lock: Lock) -> Lock:
    """`lock`, which fork() takes before it copies the process and lets go
    of after, in the parent and in the child: a child never starts with it
    held by a thread that the fork did not copy. Hold it only briefly."""
    os.register_at_fork(before=lock.acquire, after_in_parent=lock.release, after_in_child=lock.release)
    return lock
