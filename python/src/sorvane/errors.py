"""The component's failures as Python exceptions.

Every failure is a :class:`SorvaneError` carrying the component's HRESULT
(``.hresult``, as an unsigned 32-bit number such as ``0x80040203``) and its
message (``.message``) exactly as the component gave them. The errors of the
component's table have subclasses of their own.
"""

from __future__ import annotations

from typing import Dict, Type

NOT_PREPARED = 0x80040201
INVALID_ARGUMENT = 0x80040202
KEY_LOAD_FAILED = 0x80040203
ENCRYPT_FAILED_MEMORY = 0x80040301
ENCRYPT_FAILED_INIT = 0x80040302
ENCRYPT_FAILED = 0x80040303
OUT_OF_MEMORY = 0x8007000E
CLASS_NOT_AVAILABLE = 0x80040111
MODULE_NOT_FOUND = 0x8007007E
PROCEDURE_NOT_FOUND = 0x8007007F


class SorvaneError(Exception):
    """A failure reported by the component (or by loading it)."""

    hresult: int
    message: str

    def __init__(self, hresult: int, message: str) -> None:
        super().__init__(hresult, message)
        self.hresult = hresult & 0xFFFFFFFF
        self.message = message

    def __str__(self) -> str:
        return f"0x{self.hresult:08X} {self.message}".rstrip()


class NotPreparedError(SorvaneError):
    """0x80040201 "Sorvane is not prepared": encryption before a table was accepted."""


class InvalidArgumentError(SorvaneError):
    """0x80040202 "Invalid argument error: ...": empty data or table, or one the core refuses."""


class TableLoadError(SorvaneError):
    """0x80040203 "Failed to load table: ...": the table fails its signature check."""


class EncryptFailedError(SorvaneError):
    """0x80040303 "Failed to encrypt data: ...", and the base of the two below."""


class EncryptFailedMemoryError(EncryptFailedError):
    """0x80040301: the working copy of the table could not be obtained."""


class EncryptFailedInitError(EncryptFailedError):
    """0x80040302: an initialisation failure of the core."""


class OutOfMemoryError(SorvaneError, MemoryError):
    """0x8007000E: memory ran out (no message)."""


class ClassNotAvailableError(SorvaneError):
    """0x80040111: the library does not offer the class asked for."""


class ComponentLoadError(SorvaneError):
    """0x8007007E or 0x8007007F: the library cannot be loaded or lacks an entry point."""


_BY_CODE: Dict[int, Type[SorvaneError]] = {
    NOT_PREPARED: NotPreparedError,
    INVALID_ARGUMENT: InvalidArgumentError,
    KEY_LOAD_FAILED: TableLoadError,
    ENCRYPT_FAILED_MEMORY: EncryptFailedMemoryError,
    ENCRYPT_FAILED_INIT: EncryptFailedInitError,
    ENCRYPT_FAILED: EncryptFailedError,
    OUT_OF_MEMORY: OutOfMemoryError,
    CLASS_NOT_AVAILABLE: ClassNotAvailableError,
    MODULE_NOT_FOUND: ComponentLoadError,
    PROCEDURE_NOT_FOUND: ComponentLoadError,
}


def error_for(hresult: int, message: str) -> SorvaneError:
    """The exception for a failure code and its message."""
    code = hresult & 0xFFFFFFFF
    return _BY_CODE.get(code, SorvaneError)(code, message)
