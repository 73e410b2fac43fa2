"""Encryption through the package against plain LEA-128-CTR, and the ways of
naming the component."""

from __future__ import annotations

import array
import asyncio
import base64
import ctypes
import os
import random

import pytest

import sorvane
from reference import ctr_encrypt, encrypt_block, round_keys
from conftest import COUNTER


def test_reference_cipher_meets_the_standards_vector() -> None:
    key = bytes.fromhex("0f1e2d3c4b5a69788796a5b4c3d2e1f0")
    plain = bytes.fromhex("101112131415161718191a1b1c1d1e1f")
    assert encrypt_block(round_keys(key), plain).hex() == "9fc84e3528c6c6185532c7a704648bfd"


@pytest.mark.parametrize("length", [1, 15, 16, 17, 1000, 65537])
def test_ciphertext_is_the_reference_and_decrypts_back(cipher, key_holder, length: int) -> None:
    data = random.Random(length).randbytes(length)
    text = cipher.encrypt(data)
    assert len(text) == 4 * ((length + 2) // 3)
    assert base64.b64decode(text, validate=True) == ctr_encrypt(key_holder.key, COUNTER, data)
    assert key_holder.decrypt(text) == data


def test_every_bytes_like_gives_the_same_text(cipher) -> None:
    data = bytes(range(200))
    expected = cipher.encrypt(data)
    assert cipher.encrypt(bytearray(data)) == expected
    assert cipher.encrypt(memoryview(data)) == expected
    assert cipher.encrypt(memoryview(b"xx" + data + b"yy")[2:-2]) == expected
    assert cipher.encrypt(array.array("B", data)) == expected

    class Subclass(bytes):
        pass

    assert cipher.encrypt(Subclass(data)) == expected


def _mapped(data: bytes):
    import mmap

    mapped = mmap.mmap(-1, len(data))
    mapped.write(data)
    return mapped


# Objects of the buffer protocol, each holding the 200 bytes 0..199 in one
# C-contiguous block: their raw bytes are what is encrypted, whatever their
# format or shape.
BUFFERS = {
    "memoryview of 32-bit items": lambda data: memoryview(data).cast("I"),
    "memoryview of 2 x 100 bytes": lambda data: memoryview(data).cast("B", shape=[2, 100]),
    "memoryview of 5 x 5 doubles": lambda data: memoryview(data).cast("d", shape=[5, 5]),
    "read-only memoryview of a bytearray": lambda data: memoryview(bytearray(data)).toreadonly(),
    "array of 16-bit items": lambda data: array.array("H", data),
    "ctypes array": lambda data: (ctypes.c_ubyte * len(data)).from_buffer_copy(data),
    "mmap": _mapped,
}


@pytest.mark.parametrize("make", BUFFERS.values(), ids=BUFFERS.keys())
def test_any_c_contiguous_buffer_is_taken_as_its_raw_bytes(cipher, make) -> None:
    data = bytes(range(200))
    expected = cipher.encrypt(data)
    buffer = make(data)
    assert bytes(memoryview(buffer).cast("B")) == data
    assert cipher.encrypt(buffer) == expected
    assert asyncio.run(cipher.encrypt_async(buffer)) == expected


def test_what_is_not_contiguous_bytes_is_refused_by_python(cipher) -> None:
    with pytest.raises(TypeError):
        cipher.encrypt("text is not bytes")  # type: ignore[arg-type]
    with pytest.raises(BufferError):
        cipher.encrypt(memoryview(bytes(range(20)))[::2])
    with pytest.raises(BufferError):
        asyncio.run(cipher.encrypt_async(memoryview(bytes(range(20)))[::-1]))
    with pytest.raises(TypeError):
        cipher.encrypt(200)  # type: ignore[arg-type]


def test_a_bytearray_is_released_after_the_call(cipher) -> None:
    data = bytearray(b"z" * 100)
    assert cipher.encrypt(data)
    data.extend(b"more")  # a view still exported would refuse this
    assert len(data) == 104


def test_the_component_is_the_path_given_then_the_variable_then_the_installed_one(
    key_holder, component_path, monkeypatch
) -> None:
    data = b"which component?"
    expected = base64.b64encode(ctr_encrypt(key_holder.key, COUNTER, data)).decode()
    monkeypatch.setenv("SORVANE_COMPONENT", "/nonexistent/from-variable/libsorvane.so")
    with sorvane.Sorvane(component_path) as given:
        given.prepare(key_holder.table)
        assert given.encrypt(data) == expected
    with pytest.raises(sorvane.ComponentLoadError) as failure:
        sorvane.Sorvane()
    assert failure.value.hresult == 0x8007007E
    assert "/nonexistent/from-variable/libsorvane.so" in failure.value.message
    monkeypatch.setenv("SORVANE_COMPONENT", component_path)
    with sorvane.Sorvane() as from_variable:
        from_variable.prepare(key_holder.table)
        assert from_variable.encrypt(data) == expected
    monkeypatch.delenv("SORVANE_COMPONENT")
    with sorvane.Sorvane() as installed:
        installed.prepare(key_holder.table)
        assert installed.encrypt(data) == expected


def test_a_path_object_names_the_component(key_holder, component_path) -> None:
    from pathlib import Path

    with sorvane.Sorvane(Path(component_path)) as given:
        given.prepare(memoryview(key_holder.table))
        assert given.encrypt(b"p")


def test_a_closed_object_refuses_further_use(key_holder) -> None:
    cipher = sorvane.Sorvane()
    cipher.prepare(key_holder.table)
    cipher.close()
    cipher.close()
    with pytest.raises(ValueError):
        cipher.encrypt(b"x")


def test_closing_while_another_thread_is_in_a_call_waits_for_that_call(key_holder) -> None:
    import threading

    cipher = sorvane.Sorvane()
    cipher.prepare(key_holder.table)
    data = bytes(256 << 10)
    expected = base64.b64encode(ctr_encrypt(key_holder.key, COUNTER, data[:64])).decode()
    results, first_done, ended = [], threading.Event(), []

    def encrypt_until_closed() -> None:
        try:
            while True:
                results.append(cipher.encrypt(data))
                first_done.set()
        except ValueError:
            ended.append(True)

    worker = threading.Thread(target=encrypt_until_closed)
    worker.start()
    assert first_done.wait(60)
    cipher.close()  # most likely while the worker is inside a call
    worker.join(60)
    assert ended == [True]
    assert all(len(text) == len(results[0]) and text.startswith(expected[:84]) for text in results)


def test_the_package_is_typed() -> None:
    assert os.path.isfile(os.path.join(os.path.dirname(sorvane.__file__), "py.typed"))
    assert sorvane.Sorvane.encrypt.__annotations__["return"] in (str, "str")
