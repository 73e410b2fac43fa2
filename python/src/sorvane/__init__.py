"""Encrypt data with the Sorvane component from Python.

    from sorvane import Sorvane, SorvaneError

    with Sorvane() as cipher:              # or Sorvane("/path/to/libsorvane.so")
        cipher.prepare(table)              # the bytes of a table file
        text = cipher.encrypt(b"message")  # the Base64 text of the ciphertext
        text = await cipher.encrypt_async(b"message")   # inside asyncio

The package is the application's side only: tables are made, and ciphertext
decrypted, by the key holder with the ``sorvane`` command.
"""

from ._cipher import BytesLike, Sorvane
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
