"""Fixtures: the `sorvane` command (the key holder's side), a key and a
table made by it, and the component the tests use.

Environment: SORVANE_TEST_COMMAND (the command; else `sorvane` on PATH) and
SORVANE_TEST_COMPONENT (the libsorvane.so to name explicitly). The package
itself finds its component as an application's would.
"""

from __future__ import annotations

import os
import shutil
import subprocess
from dataclasses import dataclass
from pathlib import Path

import pytest

import sorvane

COUNTER = bytes.fromhex("000102030405060708090a0b0c0dfffe")


@dataclass(frozen=True)
class KeyHolder:
    command: str
    key: bytes
    key_file: Path
    table: bytes
    table_file: Path

    def run(self, *arguments: str, input: bytes = b"") -> subprocess.CompletedProcess:
        return subprocess.run([self.command, *arguments], input=input, capture_output=True, check=False)

    def decrypt(self, base64_text: str) -> bytes:
        done = self.run("decrypt", "--key-file", str(self.key_file), "--counter", COUNTER.hex(),
                        input=base64_text.encode("ascii"))
        assert done.returncode == 0, done.stderr
        return done.stdout


@pytest.fixture(scope="session")
def key_holder(tmp_path_factory: pytest.TempPathFactory) -> KeyHolder:
    command = os.environ.get("SORVANE_TEST_COMMAND") or shutil.which("sorvane")
    assert command, "set SORVANE_TEST_COMMAND to the sorvane command"
    folder = tmp_path_factory.mktemp("keys")
    key_file, table_file = folder / "key.hex", folder / "table.bin"
    subprocess.run([command, "new-key", "--out", str(key_file)], check=True, capture_output=True)
    subprocess.run([command, "make-table", "--key-file", str(key_file), "--counter", COUNTER.hex(),
                    "--out", str(table_file)], check=True, capture_output=True)
    key = bytes.fromhex(key_file.read_text().strip())
    return KeyHolder(command, key, key_file, table_file.read_bytes(), table_file)


@pytest.fixture(scope="session")
def component_path() -> str:
    path = os.environ.get("SORVANE_TEST_COMPONENT")
    assert path, "set SORVANE_TEST_COMPONENT to the libsorvane.so under test"
    return path


@pytest.fixture
def cipher(key_holder: KeyHolder):
    with sorvane.Sorvane() as prepared:
        prepared.prepare(key_holder.table)
        yield prepared


def pytest_report_header() -> str:
    return f"sorvane package under test: {os.path.dirname(sorvane.__file__)}"
