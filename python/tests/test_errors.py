"""Every failure an application can reach, blocking and asynchronous, as
the component gives it."""

from __future__ import annotations

import asyncio
import os
from dataclasses import dataclass
from typing import Optional, Type

import pytest

import sorvane
from reference import broken_signature, signed_table


def short_signed_table() -> bytes:
    """Accepted by its signature, refused by the cipher as too short."""
    for length in range(4096, 8192):
        table = signed_table(length, 0x11)
        if table is not None:
            return table
    raise AssertionError("no signable length")


@dataclass
class Row:
    name: str
    table: Optional[str]  # "good", "broken", "short", "empty" or None: not prepared
    data: bytes
    error: Type[sorvane.SorvaneError]
    hresult: int
    message: str
    exact: bool


ROWS = [
    Row("not prepared", None, b"abc", sorvane.NotPreparedError, 0x80040201, "Sorvane is not prepared", True),
    Row("not prepared before empty data", None, b"", sorvane.NotPreparedError, 0x80040201,
        "Sorvane is not prepared", True),
    Row("empty data", "good", b"", sorvane.InvalidArgumentError, 0x80040202,
        "Invalid argument error: data is empty", True),
    Row("empty table", "empty", b"x", sorvane.InvalidArgumentError, 0x80040202,
        "Invalid argument error: buffer is empty", True),
    Row("signature mismatch", "broken", b"x", sorvane.TableLoadError, 0x80040203,
        "Failed to load table: NativeTableReadError: ", False),
    Row("table too short for the cipher", "short", b"xy", sorvane.InvalidArgumentError, 0x80040202,
        "Invalid argument error: NativeInvalidArgumentError: ", False),
]


def table_of(kind: str, key_holder) -> bytes:
    return {
        "good": key_holder.table,
        "broken": broken_signature(key_holder.table),
        "short": short_signed_table(),
        "empty": b"",
    }[kind]


def run_blocking(row: Row, key_holder) -> sorvane.SorvaneError:
    with sorvane.Sorvane() as cipher:
        with pytest.raises(row.error) as failure:
            if row.table is not None:
                cipher.prepare(table_of(row.table, key_holder))
            cipher.encrypt(row.data)
    return failure.value


def run_async(row: Row, key_holder) -> sorvane.SorvaneError:
    async def steps(cipher: sorvane.Sorvane) -> None:
        if row.table is not None:
            await cipher.prepare_async(table_of(row.table, key_holder))
        await cipher.encrypt_async(row.data)

    with sorvane.Sorvane() as cipher:
        with pytest.raises(row.error) as failure:
            asyncio.run(steps(cipher))
    return failure.value


@pytest.mark.parametrize("row", ROWS, ids=[row.name for row in ROWS])
def test_each_failure_carries_the_components_code_and_message(row: Row, key_holder) -> None:
    blocking = run_blocking(row, key_holder)
    assert isinstance(blocking, sorvane.SorvaneError)
    assert blocking.hresult == row.hresult
    if row.exact:
        assert blocking.message == row.message
    else:
        assert blocking.message.startswith(row.message) and len(blocking.message) > len(row.message)
    assert str(blocking) == f"0x{row.hresult:08X} {blocking.message}"
    awaited = run_async(row, key_holder)
    assert (type(awaited), awaited.hresult, awaited.message) == (type(blocking), blocking.hresult, blocking.message)


@pytest.mark.parametrize("kind", ["broken", "short"])
def test_messages_are_word_for_word_those_the_command_shows(kind: str, key_holder, tmp_path) -> None:
    table_file = tmp_path / "table.bin"
    table_file.write_bytes(table_of(kind, key_holder))
    table_file.chmod(0o600)  # a table others may read would add a warning to the output
    shown = key_holder.run("encrypt", "--table", str(table_file), input=b"x")
    assert shown.returncode == 1
    with sorvane.Sorvane() as cipher:
        with pytest.raises(sorvane.SorvaneError) as failure:
            cipher.prepare(table_of(kind, key_holder))
            cipher.encrypt(b"x")
    assert shown.stderr.decode().strip() == f"sorvane: {failure.value}"


def test_a_refused_table_leaves_the_object_unprepared_and_the_first_accepted_table_stays(key_holder) -> None:
    with sorvane.Sorvane() as cipher:
        with pytest.raises(sorvane.TableLoadError):
            cipher.prepare(broken_signature(key_holder.table))
        with pytest.raises(sorvane.NotPreparedError):
            cipher.encrypt(b"x")
        cipher.prepare(key_holder.table)
        first = cipher.encrypt(b"same data")
        cipher.prepare(short_signed_table())  # accepted and ignored: the first table stays
        assert cipher.encrypt(b"same data") == first


def test_a_library_that_cannot_be_loaded_or_lacks_the_entry_points(component_path) -> None:
    with pytest.raises(sorvane.ComponentLoadError) as missing:
        sorvane.Sorvane("/nonexistent/libsorvane.so")
    assert missing.value.hresult == 0x8007007E and "/nonexistent/libsorvane.so" in missing.value.message
    runtime = os.path.join(os.path.dirname(component_path), "libombrel-runtime.so.0")
    with pytest.raises(sorvane.ComponentLoadError) as no_entry:
        sorvane.Sorvane(runtime)
    assert (no_entry.value.hresult, no_entry.value.message) == (
        0x8007007F, "missing entry point DllGetActivationFactory")


def test_error_classes_by_code() -> None:
    from sorvane.errors import error_for

    assert type(error_for(0x80040301, "m")) is sorvane.EncryptFailedMemoryError
    assert type(error_for(0x80040302, "m")) is sorvane.EncryptFailedInitError
    assert type(error_for(0x80040303, "m")) is sorvane.EncryptFailedError
    assert issubclass(sorvane.EncryptFailedMemoryError, sorvane.EncryptFailedError)
    memory = error_for(-0x7FF8FFF2, "")  # 0x8007000E as a signed HRESULT
    assert isinstance(memory, MemoryError) and memory.hresult == 0x8007000E and str(memory) == "0x8007000E"
    unknown = error_for(0x80004005, "other")
    assert type(unknown) is sorvane.SorvaneError and unknown.hresult == 0x80004005
