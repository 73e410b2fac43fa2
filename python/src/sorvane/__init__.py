"""Encrypt data with the Sorvane component from Python.

    from sorvane import Sorvane, SorvaneError

    with Sorvane() as cipher:              # or Sorvane("/path/to/libsorvane.so")
        cipher.prepare(table)              # the bytes of a table file
        text = cipher.encrypt(b"message")  # the Base64 text of the ciphertext
        # or, inside asyncio: text = await cipher.encrypt_async(b"message")

This is the application's side. The key holder's (keys, tables, their
verification, decryption) is the module ``sorvane.keyholder``.

One table, one message. Every encryption under a table starts from the
table's initial counter, so two messages under one table share a keystream:
the XOR of their ciphertexts is the XOR of their plaintexts. A new message
needs a new table (of another key, or of the same key with an initial
counter whose blocks no earlier message used), and so a new ``Sorvane``
object: an object keeps the first table it accepts for its whole life, and
a later ``prepare`` with any other non-empty table succeeds and changes
nothing.

Results. ``encrypt`` returns a new ``str`` each call, the whole result of
that call. ``encrypt_async`` and ``prepare_async`` return coroutines,
which like every coroutine can be awaited once (a second ``await`` raises
RuntimeError); a task made of one (``asyncio.ensure_future``) gives its
result as often as it is asked.

Data. Any C-contiguous object of the buffer protocol is taken (bytes,
bytearray, memoryview of any format, array.array, mmap, ctypes arrays; see
``BytesLike``), as its raw bytes and without a copy of the package's own:
the bytes are copied into the component's buffer during the call, for the
coroutines when they start to run (their first step, not the call that
makes them). After that the caller may change or reuse its object.

The table is a secret: whoever holds it can encrypt under its key and, by
the shared keystream, read what was encrypted under it. The component wipes
every copy it makes before freeing it, and the package keeps none; the
caller's own copy is the caller's to wipe, once ``prepare`` has returned:
read it into a bytearray (``file.readinto``) and zero that, since a
``bytes`` object cannot be wiped.

Threads. A ``Sorvane`` object may be used from any thread, by several at
once. ``prepare`` and ``encrypt`` block their thread and release the GIL
while the component works, so other threads run meanwhile; inside an event
loop use the coroutines instead, which hold no thread while they wait. A
coroutine must run in an event loop that watches file descriptors
(``add_reader``, as asyncio's loops on Linux do), on any thread; several
loops may share one object. The component ends the operation on a thread
of its pool, where no Python code runs: the outcome waits in the C
interface until the coroutine's loop, woken by a descriptor it watches,
takes it on its own thread; or, for a loop with nothing else to run on a
machine of several processors, until the coroutine, after one pass through
the loop, has waited a moment for it there (at most 50 us, without the
GIL), which saves the loop a wake-up. ``close`` may come
from any thread and returns at once: the object is released when the last
blocking call under way on another thread has returned, later calls raise
ValueError, and operations already started still complete.

Failures raise ``SorvaneError`` or one of its subclasses, with the
component's ``hresult`` and ``message``.
"""

from ._buffers import BytesLike
from ._cipher import Sorvane
from .errors import (
    ClassNotAvailableError,
    ComponentLoadError,
    EncryptFailedError,
    EncryptFailedInitError,
    EncryptFailedMemoryError,
    InvalidArgumentError,
    NotPreparedError,
    OutOfMemoryError,
    SorvaneError,
    TableLoadError,
)

__all__ = [
    "BytesLike",
    "ClassNotAvailableError",
    "ComponentLoadError",
    "EncryptFailedError",
    "EncryptFailedInitError",
    "EncryptFailedMemoryError",
    "InvalidArgumentError",
    "NotPreparedError",
    "OutOfMemoryError",
    "Sorvane",
    "SorvaneError",
    "TableLoadError",
]
__version__ = "0.1.0"
