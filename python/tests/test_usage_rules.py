"""What the package's documentation tells a user, each rule tried: one table
per message, the first table stays, coroutines awaited once, when the
caller's bytes are read, and the threads and loops calls may come from."""

from __future__ import annotations

import asyncio
import base64
import random
import subprocess
import threading
from typing import Callable, List

import pytest

import sorvane
from conftest import COUNTER
from reference import broken_signature, ctr_encrypt


def xor(a: bytes, b: bytes) -> bytes:
    return bytes(x ^ y for x, y in zip(a, b))


def test_two_messages_under_one_table_share_a_keystream(cipher) -> None:
    first, second = random.Random(1).randbytes(1000), random.Random(2).randbytes(1000)
    blocking = base64.b64decode(cipher.encrypt(first))
    awaited = base64.b64decode(asyncio.run(cipher.encrypt_async(second)))
    assert xor(blocking, awaited) == xor(first, second)


@pytest.fixture(scope="module")
def other_table(key_holder, tmp_path_factory) -> bytes:
    """A good table of another key."""
    folder = tmp_path_factory.mktemp("other")
    key_file, table_file = folder / "key.hex", folder / "table.bin"
    subprocess.run([key_holder.command, "new-key", "--out", str(key_file)], check=True, capture_output=True)
    subprocess.run([key_holder.command, "make-table", "--key-file", str(key_file), "--counter", COUNTER.hex(),
                    "--out", str(table_file)], check=True, capture_output=True)
    return table_file.read_bytes()


@pytest.mark.parametrize("second", ["another key's table", "a table with a broken signature", "one byte"])
@pytest.mark.parametrize("asynchronous", [False, True], ids=["prepare", "prepare_async"])
def test_a_second_prepare_succeeds_and_the_first_table_stays(key_holder, other_table, second: str,
                                                             asynchronous: bool) -> None:
    table = {"another key's table": other_table,
             "a table with a broken signature": broken_signature(other_table),
             "one byte": b"\x00"}[second]
    with sorvane.Sorvane() as cipher:
        cipher.prepare(key_holder.table)
        if asynchronous:
            asyncio.run(cipher.prepare_async(table))
        else:
            cipher.prepare(table)
        text = cipher.encrypt(b"which table?")
    assert base64.b64decode(text) == ctr_encrypt(key_holder.key, COUNTER, b"which table?")


def test_an_empty_second_table_is_still_refused(cipher) -> None:
    with pytest.raises(sorvane.InvalidArgumentError) as failure:
        cipher.prepare(b"")
    assert failure.value.message == "Invalid argument error: buffer is empty"


def test_a_coroutine_is_awaited_once_and_its_task_gives_the_result_again(cipher, key_holder) -> None:
    async def main() -> None:
        operation = cipher.encrypt_async(b"once")
        text = await operation
        assert base64.b64decode(text) == ctr_encrypt(key_holder.key, COUNTER, b"once")
        with pytest.raises(RuntimeError):
            await operation
        task = asyncio.ensure_future(cipher.encrypt_async(b"once"))
        assert await task == text and await task == text and task.result() == text

    asyncio.run(main())


def test_the_callers_table_may_be_wiped_once_prepare_has_returned(key_holder) -> None:
    def prepare(cipher: sorvane.Sorvane, table: bytearray) -> None:
        cipher.prepare(table)

    def prepare_async(cipher: sorvane.Sorvane, table: bytearray) -> None:
        asyncio.run(cipher.prepare_async(table))

    preparations: List[Callable[[sorvane.Sorvane, bytearray], None]] = [prepare, prepare_async]
    for run in preparations:
        table = bytearray(key_holder.table)
        with sorvane.Sorvane() as cipher:
            run(cipher, table)
            table[:] = bytes(len(table))
            text = cipher.encrypt(b"after the wipe")
        assert base64.b64decode(text) == ctr_encrypt(key_holder.key, COUNTER, b"after the wipe"), run.__name__


def test_a_coroutine_reads_the_data_when_it_starts_to_run_not_when_it_is_made(cipher, key_holder) -> None:
    async def main() -> str:
        data = bytearray(b"as made")
        operation = cipher.encrypt_async(data)
        data[:] = b"changed"  # before the coroutine's first step: the text is of these bytes
        return await operation

    assert base64.b64decode(asyncio.run(main())) == ctr_encrypt(key_holder.key, COUNTER, b"changed")


def test_event_loops_on_several_threads_share_one_object(cipher, key_holder) -> None:
    inputs = [bytes([i]) * (100 + i) for i in range(16)]
    results: List[List[str]] = []
    failures: List[BaseException] = []

    async def loop_work() -> List[str]:
        return list(await asyncio.gather(*(cipher.encrypt_async(data) for data in inputs)))

    def on_a_thread() -> None:
        try:
            results.append(asyncio.run(loop_work()))
        except BaseException as failure:  # reported by the assertions below
            failures.append(failure)

    threads = [threading.Thread(target=on_a_thread) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(60)
    assert not failures and len(results) == 4
    expected = [base64.b64encode(ctr_encrypt(key_holder.key, COUNTER, data)).decode() for data in inputs]
    assert all(texts == expected for texts in results)
