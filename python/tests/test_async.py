"""asyncio: many operations at once, completing without blocking the event
loop or starting threads; each awaited call passes through the loop, waits
awake only while the loop has nothing else to run, and leaves nothing
behind when it is cancelled or interrupted."""

from __future__ import annotations

import asyncio
import base64
import gc
import os
import random
import socket
import threading
import time

import pytest

import sorvane
from sorvane import _completions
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


@pytest.fixture
def unprepared():
    with sorvane.Sorvane() as cipher:
        yield cipher


# An operation that ends on the pool, whose outcome an idle loop may take
# after a brief wait, and one whose outcome is there before the first look.
ENDINGS = ["on the pool", "at once"]


async def _encrypt_quietly(cipher: sorvane.Sorvane, data: bytes) -> None:
    try:
        await cipher.encrypt_async(data)
    except sorvane.NotPreparedError:
        pass


@pytest.mark.parametrize("ending", ENDINGS)
@pytest.mark.parametrize("other", ["a task ready to run", "a reader whose input has come"])
def test_a_run_of_awaited_calls_lets_the_loop_run_its_other_work(cipher, unprepared, ending: str, other: str) -> None:
    """Each awaited call passes through the loop, as an await of a pending
    future does, however its outcome is taken."""
    calls = 200
    chosen = cipher if ending == "on the pool" else unprepared

    async def main():
        loop = asyncio.get_running_loop()
        done, ticks, read_at = 0, 0, []
        stop = False

        async def ticker() -> None:
            nonlocal ticks
            while not stop:
                ticks += 1
                await asyncio.sleep(0)

        left, right = socket.socketpair()
        with left, right:
            if other == "a task ready to run":
                ticking = asyncio.ensure_future(ticker())
                await asyncio.sleep(0)
            else:
                loop.add_reader(left, lambda: (read_at.append(done), loop.remove_reader(left)))
                right.send(b"x")
            for done in range(calls):
                await _encrypt_quietly(chosen, b"x" * 16)
            stop = True
            if other == "a task ready to run":
                await ticking
            loop.remove_reader(left)
        return ticks, read_at

    ticks, read_at = asyncio.run(main())
    if other == "a task ready to run":
        assert ticks >= calls, "the other task did not run between the calls"
    else:
        assert read_at == [0], "the reader did not run in the first call's pass through the loop"


@pytest.mark.parametrize("ending", ENDINGS)
def test_an_awaited_call_waits_briefly_only_while_the_loop_has_nothing_else_to_run(
        cipher, unprepared, monkeypatch, ending: str) -> None:
    chosen = cipher if ending == "on the pool" else unprepared
    waits = _counted_waits(cipher, monkeypatch)
    monkeypatch.setattr(_completions, "_several_processors", lambda: True)  # as on any machine

    async def calls(count: int) -> None:
        for _ in range(count):
            await _encrypt_quietly(chosen, b"x" * 16)

    async def beside_a_ready_task() -> None:
        stop = False

        async def ticker() -> None:
            while not stop:
                await asyncio.sleep(0)

        ticking = asyncio.ensure_future(ticker())
        await calls(50)
        stop = True
        await ticking

    async def alone() -> None:
        for _ in range(1000):  # until one waits: on one processor, the outcome may come first
            await _encrypt_quietly(chosen, b"x" * 16)
            if waits:
                break

    asyncio.run(beside_a_ready_task())
    assert waits == [], "a call waited while another task was ready to run"
    asyncio.run(alone())
    if ending == "on the pool":
        assert waits, "no call waited briefly in an idle loop"


def test_on_one_processor_an_awaited_call_never_waits_briefly(cipher, monkeypatch) -> None:
    """Nor passes through the loop first: it awaits its future at once.
    The affinity is read again once it may have changed."""
    waits = _counted_waits(cipher, monkeypatch)
    allowed = os.sched_getaffinity(0)

    async def calls() -> None:
        for _ in range(50):
            await cipher.encrypt_async(b"x" * 16)

    try:
        os.sched_setaffinity(0, {min(allowed)})
        time.sleep(0.11)
        asyncio.run(calls())
    finally:
        os.sched_setaffinity(0, allowed)
    assert waits == []
    if len(allowed) > 1:
        time.sleep(0.11)
        asyncio.run(calls())
        assert waits, "the affinity of several processors was not read again"


def _counted_waits(cipher: sorvane.Sorvane, monkeypatch) -> list:
    """The queues of the brief waits made from now on."""
    library = cipher._library
    waits: list = []
    real = library.queue_wait_briefly
    monkeypatch.setattr(library, "queue_wait_briefly", lambda queue: waits.append(queue) or real(queue))
    return waits


def _loop_reports(loop: asyncio.AbstractEventLoop) -> list:
    reported: list = []
    loop.set_exception_handler(lambda _, context: reported.append(context.get("message")))
    return reported


@pytest.mark.parametrize("ending", ENDINGS)
def test_a_call_cancelled_at_its_pass_through_the_loop_leaves_nothing_behind(cipher, unprepared, ending: str) -> None:
    """Its outcome, when it comes, finds its future ended: nothing is set on
    a future nobody awaits (asyncio would report an exception never
    retrieved), and the queue forgets it."""
    chosen = cipher if ending == "on the pool" else unprepared

    async def main():
        call = asyncio.ensure_future(chosen.encrypt_async(b"x" * 16))
        await asyncio.sleep(0)  # the call has started and passes through the loop
        call.cancel()
        with pytest.raises(asyncio.CancelledError):
            await call
        await _encrypt_quietly(chosen, b"y")  # by its end, the cancelled call's outcome has come
        queue = _completions.queue_for(chosen._library, asyncio.get_running_loop())
        for _ in range(1000):
            if not queue.waiting:
                break
            await asyncio.sleep(0.001)
        return dict(queue.waiting)

    loop = asyncio.new_event_loop()
    reported = _loop_reports(loop)
    try:
        assert loop.run_until_complete(main()) == {}
    finally:
        loop.close()
    gc.collect()
    assert reported == []


def test_an_interrupt_at_the_end_of_a_brief_wait_loses_nothing(cipher, monkeypatch) -> None:
    """A KeyboardInterrupt as the wait returns (a signal that came during
    it) ends the await; the outcome is taken later, and the loop's next
    calls go on."""
    library = cipher._library
    real = library.queue_wait_briefly
    armed = [True]

    def interrupted(queue: int) -> int:
        came = real(queue)
        if armed[0]:
            armed[0] = False
            raise KeyboardInterrupt
        return came

    monkeypatch.setattr(library, "queue_wait_briefly", interrupted)
    monkeypatch.setattr(_completions, "_several_processors", lambda: True)  # as on any machine
    loop = asyncio.new_event_loop()
    reported = _loop_reports(loop)
    try:
        for _ in range(1000):  # until a call waits: one whose outcome came first takes it at once
            try:
                loop.run_until_complete(cipher.encrypt_async(b"x" * 16))
            except KeyboardInterrupt:
                break
        assert not armed[0], "no call waited briefly"
        expected = cipher.encrypt(b"z" * 16)
        assert loop.run_until_complete(cipher.encrypt_async(b"z" * 16)) == expected
        queue = _completions.queue_for(library, loop)
        for _ in range(1000):
            if not queue.waiting:
                break
            loop.run_until_complete(asyncio.sleep(0.001))
        assert queue.waiting == {}
    finally:
        loop.close()
    gc.collect()
    assert reported == []
