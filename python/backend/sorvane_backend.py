"""The package's own build backend (PEP 517, with PEP 660 editable wheels).

It packs src/sorvane into a pure-Python wheel whose metadata comes from
pyproject.toml's [project] table (PEP 621). The one file it writes anew is
sorvane/_installed.py: the folders where the checkout's build trees
installed libsorvane-c.so.0 (their install_manifest.txt), so that the
installed package finds the installed libraries. Everything is built in
memory and written only to the folder the frontend names, so a build leaves
nothing in the source tree. It needs the standard library alone on Python
3.11 and later (tomllib), else the tomli package.
"""

from __future__ import annotations

import base64
import glob
import hashlib
import io
import os
import re
import sys
import tarfile
import time
import zipfile
from typing import Any, Dict, List, Mapping, Optional, Tuple

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = "sorvane"
# The [project] keys this backend turns into metadata; any other one is refused
# rather than left out of the metadata unnoticed.
KNOWN = {"name", "version", "description", "requires-python", "classifiers", "dependencies"}
TAG = "py3-none-any"


class BuildError(Exception):
    """A project this backend cannot build, with what is missing or wrong."""


def _toml(path: str) -> Dict[str, Any]:
    if sys.version_info >= (3, 11):
        import tomllib as reader
    else:
        try:
            import tomli as reader
        except ImportError:
            raise BuildError("building sorvane needs Python 3.11 or later, or the tomli package "
                             "(pip install tomli, or Debian's python3-tomli)") from None
    with open(path, "rb") as file:
        return dict(reader.load(file))


def _project() -> Dict[str, Any]:
    project = _toml(os.path.join(ROOT, "pyproject.toml")).get("project")
    if not isinstance(project, dict):
        raise BuildError("pyproject.toml has no [project] table")
    unknown = sorted(set(project) - KNOWN)
    if unknown:
        raise BuildError(f"sorvane_backend does not handle the [project] keys {', '.join(unknown)}")
    for key in ("name", "version"):
        if not isinstance(project.get(key), str):
            raise BuildError(f"pyproject.toml's [project] needs a {key}")
    return project


def _stem(project: Mapping[str, Any]) -> str:
    """NAME-VERSION as file names spell it (the name in lower case, runs of -_. as one _)."""
    return f"{re.sub(r'[-_.]+', '_', str(project['name'])).lower()}-{project['version']}"


def _metadata(project: Mapping[str, Any]) -> bytes:
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {project['version']}"]
    if "description" in project:
        lines.append(f"Summary: {project['description']}")
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    lines += [f"Classifier: {value}" for value in project.get("classifiers", [])]
    lines += [f"Requires-Dist: {value}" for value in project.get("dependencies", [])]
    return ("\n".join(lines) + "\n").encode("utf-8")


def _sources() -> List[Tuple[str, str]]:
    """(path in the wheel, path on disk) of every file of the package, compiled files left out."""
    found: List[Tuple[str, str]] = []
    top = os.path.join(ROOT, "src", PACKAGE)
    if not os.path.isfile(os.path.join(top, "__init__.py")):
        raise BuildError(f"no package at {top}")
    for folder, folders, files in os.walk(top):
        folders[:] = sorted(name for name in folders if name != "__pycache__")
        for name in sorted(files):
            if not name.endswith((".pyc", ".pyo")):
                path = os.path.join(folder, name)
                found.append((os.path.relpath(path, os.path.join(ROOT, "src")).replace(os.sep, "/"), path))
    return found


INSTALLED = f"{PACKAGE}/_installed.py"
C_LIBRARY = "libsorvane-c.so.0"


def _installed_library_folders() -> List[str]:
    """The folders that hold a libsorvane-c.so.0 that `cmake --install` of a
    build tree of this checkout (build/*/) installed, newest install first."""
    manifests = [os.path.join(folder, "install_manifest.txt")
                 for folder in glob.glob(os.path.join(os.path.dirname(ROOT), "build", "*"))]
    folders: List[str] = []
    for manifest in sorted((m for m in manifests if os.path.isfile(m)), key=os.path.getmtime, reverse=True):
        with open(manifest, encoding="utf-8", errors="replace") as lines:
            for line in lines:
                path = line.strip()
                if os.path.basename(path) == C_LIBRARY and os.path.isfile(path):
                    folders.append(os.path.dirname(path))
    return list(dict.fromkeys(folders))


def _installed_module(source: bytes) -> bytes:
    """The package's _installed.py with the folders filled in."""
    filled = f"LIBRARY_FOLDERS: Tuple[str, ...] = {tuple(_installed_library_folders())!r}"
    text, count = re.subn(r"^LIBRARY_FOLDERS: .*$", lambda _: filled, source.decode("utf-8"), flags=re.M)
    if count != 1:
        raise BuildError(f"{INSTALLED} has no LIBRARY_FOLDERS line to fill in")
    return text.encode("utf-8")


def _epoch() -> int:
    """The build's date: SOURCE_DATE_EPOCH when set (a reproducible build), never before 1980-01-01,
    the earliest zip date, which it is otherwise."""
    return max(int(os.environ.get("SOURCE_DATE_EPOCH") or 315532800), 315532800)


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"{name},sha256={digest},{len(data)}"


def _wheel(wheel_directory: str, files: List[Tuple[str, bytes]]) -> str:
    project = _project()
    stem = _stem(project)
    info = f"{stem}.dist-info"
    files = files + [
        (f"{info}/METADATA", _metadata(project)),
        (f"{info}/WHEEL", f"Wheel-Version: 1.0\nGenerator: sorvane_backend\nRoot-Is-Purelib: true\n"
                          f"Tag: {TAG}\n".encode("ascii")),
    ]
    record = "".join(_record_line(name, data) + "\n" for name, data in files) + f"{info}/RECORD,,\n"
    files.append((f"{info}/RECORD", record.encode("utf-8")))
    filename = f"{stem}-{TAG}.whl"
    target = os.path.join(wheel_directory, filename)
    stamp = time.gmtime(_epoch())[:6]
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as wheel:
        for name, data in files:
            entry = zipfile.ZipInfo(name, stamp)
            entry.external_attr = 0o644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(entry, data)
    return filename


def _read(path: str) -> bytes:
    with open(path, "rb") as file:
        return file.read()


def build_wheel(wheel_directory: str, config_settings: Optional[Dict[str, Any]] = None,
                metadata_directory: Optional[str] = None) -> str:
    files = [(name, _read(path)) for name, path in _sources()]
    return _wheel(wheel_directory, [(name, _installed_module(data) if name == INSTALLED else data)
                                    for name, data in files])


def build_editable(wheel_directory: str, config_settings: Optional[Dict[str, Any]] = None,
                   metadata_directory: Optional[str] = None) -> str:
    """A wheel whose one file puts src/ on the path: the checkout's package is the one imported."""
    _sources()  # the package must be there
    source = os.path.join(ROOT, "src")
    return _wheel(wheel_directory, [(f"__editable__.{PACKAGE}.pth", (source + "\n").encode("utf-8"))])


def build_sdist(sdist_directory: str, config_settings: Optional[Dict[str, Any]] = None) -> str:
    project = _project()
    stem = _stem(project)
    members = [("pyproject.toml", os.path.join(ROOT, "pyproject.toml")),
               ("backend/sorvane_backend.py", os.path.abspath(__file__))]
    members += [("src/" + name, path) for name, path in _sources()]
    filename = f"{stem}.tar.gz"
    mtime = _epoch()
    with tarfile.open(os.path.join(sdist_directory, filename), "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for name, data in [(name, _read(path)) for name, path in members] + [("PKG-INFO", _metadata(project))]:
            entry = tarfile.TarInfo(f"{stem}/{name}")
            entry.size, entry.mode, entry.mtime = len(data), 0o644, mtime
            sdist.addfile(entry, io.BytesIO(data))
    return filename
