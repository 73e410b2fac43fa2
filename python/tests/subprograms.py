"""Runs a Python program in a process group of its own, bounded in time: a
program, or a child it forked, that hangs fails its test instead of hanging
the suite."""

from __future__ import annotations

import os
import signal
import subprocess
import sys
from typing import Mapping, Optional

import pytest

LIMIT = 60  # seconds; each program ends in well under one


def run(program: str, *arguments: str, env: Optional[Mapping[str, str]] = None) -> subprocess.CompletedProcess:
    """`program` run with `arguments`, in `env` when given, else in this process's environment."""
    running = subprocess.Popen([sys.executable, "-c", program, *arguments], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True, env=env)
    try:
        out, errors = running.communicate(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        os.killpg(running.pid, signal.SIGKILL)
        out, errors = running.communicate()
        pytest.fail(f"the program did not end within {LIMIT} s; it wrote {out[-500:]!r} and "
                    f"{errors.decode(errors='replace')[-2000:]}")
    return subprocess.CompletedProcess(running.args, running.returncode, out.decode(), errors.decode())
