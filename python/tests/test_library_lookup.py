"""Finding the installed libraries with nothing in the environment: where
the package's checkout installed them, under the prefix the package is
installed in, and a message that says how to name them when they are in
neither place."""

from __future__ import annotations

import base64
import os
import shutil
import sys
from pathlib import Path
from typing import Dict, Optional

import pytest

from conftest import COUNTER
from reference import ctr_encrypt
from subprograms import run

SOURCE = Path(__file__).resolve().parent.parent / "src" / "sorvane"
LIBRARIES = ("libsorvane-c.so.0", "libsorvane.so", "libombrel-runtime.so.0")

# Encrypts the message with the component found without a path, or prints the failure.
PROGRAM = """
import sys
import sorvane
try:
    with sorvane.Sorvane() as cipher:
        cipher.prepare(open(sys.argv[1], "rb").read())
        print(cipher.encrypt(b"found"))
except sorvane.ComponentLoadError as error:
    print("ComponentLoadError:", error)
"""


def package_copy(at: Path, folders: tuple) -> Path:
    """The package copied to `at`/sorvane, as the backend installs it: _installed.py names `folders`."""
    shutil.copytree(SOURCE, at / "sorvane", ignore=shutil.ignore_patterns("__pycache__"))
    installed = at / "sorvane" / "_installed.py"
    empty = "LIBRARY_FOLDERS: Tuple[str, ...] = ()"
    assert empty in installed.read_text()
    installed.write_text(installed.read_text().replace(empty, f"LIBRARY_FOLDERS: Tuple[str, ...] = {folders!r}"))
    return at


def libraries_copy(into: Path, built: Path) -> Path:
    into.mkdir(parents=True, exist_ok=True)
    for name in LIBRARIES:
        shutil.copy(built / name, into / name)
    return into


def bare_environment(package_root: Path) -> Dict[str, str]:
    """No loader path and no component: only the package's own lookup can find the libraries."""
    environment = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "SORVANE_COMPONENT")}
    environment["PYTHONPATH"] = str(package_root)
    return environment


def run_bare(package_root: Path, table_file: Path) -> str:
    done = run(PROGRAM, str(table_file), env=bare_environment(package_root))
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


def system_loader_finds_one(tmp_path: Path) -> bool:
    probe = "import ctypes\ntry:\n    ctypes.CDLL('libsorvane-c.so.0')\nexcept OSError:\n    print('none')"
    return run(probe, env=bare_environment(tmp_path)).stdout.strip() != "none"


@pytest.mark.parametrize("layout", ["recorded by the checkout's install", "under the package's prefix", "nowhere"])
def test_the_installed_libraries_are_found_or_the_message_says_how(layout, key_holder, component_path,
                                                                    tmp_path) -> None:
    built = Path(component_path).parent
    expected: Optional[str] = base64.b64encode(ctr_encrypt(key_holder.key, COUNTER, b"found")).decode()
    if layout == "recorded by the checkout's install":
        root = package_copy(tmp_path / "site", (str(tmp_path / "gone" / "lib"),
                                                str(libraries_copy(tmp_path / "prefix" / "lib", built))))
    elif layout == "under the package's prefix":
        prefix = tmp_path / "prefix"
        libraries_copy(prefix / "lib", built)
        version = f"python{sys.version_info[0]}.{sys.version_info[1]}"
        root = package_copy(prefix / "lib" / version / "site-packages", ())
    else:
        if system_loader_finds_one(tmp_path):
            pytest.skip("the system's loader finds an installed libsorvane-c.so.0 here")
        root = package_copy(tmp_path / "site", (str(tmp_path / "gone" / "lib"),))
        expected = None
    printed = run_bare(root, key_holder.table_file)
    if expected is not None:
        assert printed == expected
        return
    assert printed.startswith("ComponentLoadError: 0x8007007E libsorvane-c.so.0: cannot open shared object file")
    for named in ("SORVANE_COMPONENT", "LD_LIBRARY_PATH", str(tmp_path / "gone" / "lib")):
        assert named in printed
