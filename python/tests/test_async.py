"""asyncio: many operations at once, completing through the component's
callback without blocking the event loop or starting threads."""

from __future__ import annotations

import asyncio
import base64
import random
import threading

import pytest

import sorvane
from conftest import COUNTER
from reference import ctr_encrypt


def test_prepare_async_then_many_encryptions_gathered(key_holder) -> None:
    inputs = [random.Random(i).randbytes(1 + (i * 37) % 700) for i in range(64)]

    async def main(cipher: sorvane.Sorvane):
        await cipher.prepare_async(key_holder.table)
        threads_before = threading.active_count()
        texts = await asyncio.gather(*(cipher.encrypt_async(data) for data in inputs))
        return texts, threads_before, threading.active_count()

    with sorvane.Sorvane() as cipher:
        texts, threads_before, threads_after = asyncio.run(main(cipher))
    assert threads_after == threads_before, "a thread was started for the calls"
    for data, text in zip(inputs, texts):
        assert base64.b64decode(text) == ctr_encrypt(key_holder.key, COUNTER, data)


def test_the_event_loop_runs_on_while_the_component_works(cipher) -> None:
    data = bytes(4 << 20)

    async def main() -> int:
        operation = asyncio.ensure_future(cipher.encrypt_async(data))
        ticks = 0
        while not operation.done():
            ticks += 1
            await asyncio.sleep(0)
        assert len(await operation) == 4 * ((len(data) + 2) // 3)
        return ticks

    assert asyncio.run(main()) > 10


def test_failures_in_a_gather_are_each_their_own(key_holder) -> None:
    async def main(prepared: sorvane.Sorvane, unprepared: sorvane.Sorvane):
        return await asyncio.gather(prepared.encrypt_async(b"ok"), unprepared.encrypt_async(b"no"),
                                    prepared.encrypt_async(b""), return_exceptions=True)

    with sorvane.Sorvane() as prepared, sorvane.Sorvane() as unprepared:
        prepared.prepare(key_holder.table)
        ok, not_prepared, empty = asyncio.run(main(prepared, unprepared))
    assert base64.b64decode(ok) == ctr_encrypt(key_holder.key, COUNTER, b"ok")
    assert isinstance(not_prepared, sorvane.NotPreparedError)
    assert isinstance(empty, sorvane.InvalidArgumentError) and empty.message == "Invalid argument error: data is empty"


def test_a_cancelled_wait_leaves_the_other_operations_whole(cipher, key_holder) -> None:
    async def main():
        slow = asyncio.ensure_future(cipher.encrypt_async(bytes(2 << 20)))
        others = [cipher.encrypt_async(bytes([i]) * 40) for i in range(8)]
        await asyncio.sleep(0)
        slow.cancel()
        with pytest.raises(asyncio.CancelledError):
            await slow
        return await asyncio.gather(*others)

    for i, text in enumerate(asyncio.run(main())):
        assert base64.b64decode(text) == ctr_encrypt(key_holder.key, COUNTER, bytes([i]) * 40)


def test_operations_under_way_outlive_the_closed_object(key_holder) -> None:
    async def main():
        cipher = sorvane.Sorvane()
        await cipher.prepare_async(key_holder.table)
        data = bytearray(b"q" * 5000)
        pending = [asyncio.ensure_future(cipher.encrypt_async(data)) for _ in range(6)]
        await asyncio.sleep(0)  # every call has started and copied the bytes
        cipher.close()
        data[:] = bytes(len(data))
        return await asyncio.gather(*pending)

    for text in asyncio.run(main()):
        assert base64.b64decode(text) == ctr_encrypt(key_holder.key, COUNTER, b"q" * 5000)


@pytest.mark.parametrize("filled_in_place", [True, False], ids=["filled in place", "copied and decoded"])
def test_a_text_is_a_whole_str_either_way_it_is_made(cipher, key_holder, monkeypatch, filled_in_place: bool) -> None:
    from sorvane import _buffers

    if not filled_in_place:  # the way of an interpreter whose str cannot be filled in place
        monkeypatch.setattr(_buffers, "_FILLABLE", False)
    for length in (1, 2, 3, 4, 47, 48, 49, 1 << 16):
        data = random.Random(length).randbytes(length)
        expected = base64.b64encode(ctr_encrypt(key_holder.key, COUNTER, data)).decode("ascii")
        for text in (cipher.encrypt(data), asyncio.run(cipher.encrypt_async(data))):
            assert type(text) is str and text == expected and text.isascii()
            assert hash(text) == hash(expected) and {expected: 1}[text] == 1
