"""The package's build backend: the wheel holds the package and metadata
from pyproject.toml with a true RECORD, the sdist builds the same wheel,
nothing is written into the source tree, and a [project] key the backend
does not turn into metadata is refused."""

from __future__ import annotations

import base64
import hashlib
import importlib.util
import os
import shutil
import tarfile
import zipfile
from pathlib import Path
from types import ModuleType
from typing import Dict, List

import pytest

SOURCE = Path(__file__).resolve().parent.parent


def backend_of(root: Path) -> ModuleType:
    """The backend of the tree at `root`, as a frontend loads it."""
    spec = importlib.util.spec_from_file_location(f"backend_{abs(hash(root))}", root / "backend" / "sorvane_backend.py")
    assert spec is not None and spec.loader is not None
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def listing(root: Path) -> List[str]:
    return sorted(str(path.relative_to(root)) for path in root.rglob("*"))


def wheel_files(path: Path) -> Dict[str, bytes]:
    with zipfile.ZipFile(path) as wheel:
        return {name: wheel.read(name) for name in wheel.namelist()}


@pytest.fixture
def tree(tmp_path: Path) -> Path:
    """A copy of the source tree: pyproject.toml, the backend and the package."""
    root = tmp_path / "tree"
    for part in ("pyproject.toml", "backend", "src"):
        source = SOURCE / part
        if source.is_dir():
            shutil.copytree(source, root / part, ignore=shutil.ignore_patterns("__pycache__"))
        else:
            root.mkdir(parents=True, exist_ok=True)
            shutil.copy(source, root / part)
    return root


def test_the_wheel_holds_the_package_the_metadata_and_a_true_record(tree: Path, tmp_path: Path) -> None:
    (tree / "src" / "sorvane" / "__pycache__").mkdir()
    (tree / "src" / "sorvane" / "__pycache__" / "stale.cpython-311.pyc").write_bytes(b"compiled")
    before = listing(tree)
    name = backend_of(tree).build_wheel(str(tmp_path))
    assert name == "sorvane-0.1.0-py3-none-any.whl"
    assert listing(tree) == before, "the build wrote into the source tree"
    files = wheel_files(tmp_path / name)
    package = sorted(str(p.relative_to(tree / "src")) for p in (tree / "src" / "sorvane").glob("*"))
    assert sorted(n for n in files if n.startswith("sorvane/")) == [p for p in package if p != "sorvane/__pycache__"]
    assert "sorvane/py.typed" in files
    metadata = files["sorvane-0.1.0.dist-info/METADATA"].decode().splitlines()
    assert {"Name: sorvane", "Version: 0.1.0", "Requires-Python: >=3.9", "Classifier: Typing :: Typed"} <= set(metadata)
    record = files["sorvane-0.1.0.dist-info/RECORD"].decode().splitlines()
    assert sorted(line.split(",")[0] for line in record) == sorted(files)
    for line in record:
        path, digest, size = line.split(",")
        if path.endswith("RECORD"):
            assert digest == size == ""
            continue
        expected = base64.urlsafe_b64encode(hashlib.sha256(files[path]).digest()).rstrip(b"=").decode()
        assert (digest, int(size)) == (f"sha256={expected}", len(files[path])), path


def test_the_sdist_builds_the_same_wheel(tree: Path, tmp_path: Path) -> None:
    direct, from_sdist = tmp_path / "direct", tmp_path / "from-sdist"
    direct.mkdir()
    from_sdist.mkdir()
    backend = backend_of(tree)
    wheel = backend.build_wheel(str(direct))
    sdist = backend.build_sdist(str(tmp_path))
    with tarfile.open(tmp_path / sdist) as archive:
        if hasattr(tarfile, "data_filter"):  # the safe extraction where the Python has it
            archive.extractall(tmp_path / "unpacked", filter="data")
        else:
            archive.extractall(tmp_path / "unpacked")
    unpacked = tmp_path / "unpacked" / "sorvane-0.1.0"
    assert (unpacked / "PKG-INFO").read_text().startswith("Metadata-Version: 2.1\nName: sorvane\n")
    assert backend_of(unpacked).build_wheel(str(from_sdist)) == wheel
    assert wheel_files(direct / wheel) == wheel_files(from_sdist / wheel)


def test_the_wheel_names_where_the_checkouts_build_trees_installed_the_c_library(tree: Path, tmp_path: Path) -> None:
    checkout = tree.parent  # tree/ stands for the checkout's python/

    def installed(build: str, library: Path, when: int) -> None:
        manifest = checkout / "build" / build / "install_manifest.txt"
        manifest.parent.mkdir(parents=True)
        manifest.write_text(f"{library.parent.parent}/include/sorvane/sorvane.h\n{library}\n")
        os.utime(manifest, (when, when))

    for prefix in ("old", "new"):
        (tmp_path / prefix / "lib").mkdir(parents=True)
        (tmp_path / prefix / "lib" / "libsorvane-c.so.0").write_bytes(b"")
    installed("release", tmp_path / "old" / "lib" / "libsorvane-c.so.0", 1_000_000)
    installed("other", tmp_path / "new" / "lib" / "libsorvane-c.so.0", 2_000_000)
    installed("removed", tmp_path / "gone" / "lib" / "libsorvane-c.so.0", 3_000_000)  # no longer there
    (tmp_path / "wheels").mkdir()
    files = wheel_files(tmp_path / "wheels" / backend_of(tree).build_wheel(str(tmp_path / "wheels")))
    recorded: Dict[str, object] = {}
    exec(files["sorvane/_installed.py"], recorded)
    assert recorded["LIBRARY_FOLDERS"] == (str(tmp_path / "new" / "lib"), str(tmp_path / "old" / "lib"))
    # the source tree's copy names none
    assert "LIBRARY_FOLDERS: Tuple[str, ...] = ()" in (tree / "src" / "sorvane" / "_installed.py").read_text()


def test_the_editable_wheel_points_at_the_source_tree(tree: Path, tmp_path: Path) -> None:
    files = wheel_files(tmp_path / backend_of(tree).build_editable(str(tmp_path)))
    assert files["__editable__.sorvane.pth"].decode().strip() == str(tree / "src")
    assert not any(name.startswith("sorvane/") for name in files)


def test_a_project_key_the_backend_does_not_write_is_refused(tree: Path, tmp_path: Path) -> None:
    pyproject = tree / "pyproject.toml"
    pyproject.write_text(pyproject.read_text().replace('version = "0.1.0"\n', 'version = "0.1.0"\nreadme = "R.md"\n'))
    backend = backend_of(tree)
    with pytest.raises(backend.BuildError, match="readme"):
        backend.build_wheel(str(tmp_path))
    assert not list(tmp_path.glob("*.whl"))
