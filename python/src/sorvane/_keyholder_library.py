"""Finding and loading libsorvane-keyholder.so, and the prototypes of its calls."""

from __future__ import annotations

import ctypes
import os
import threading
from typing import Any, List, Optional

from ._fork import held_across_fork
from ._library import installed_folders

KEYHOLDER_LIBRARY = "libsorvane-keyholder.so.0"

_loaded: Optional["KeyHolderLibrary"] = None
_loading = held_across_fork(threading.Lock())


class KeyHolderLibrary:
    """The loaded libsorvane-keyholder.so with typed entry points."""

    def __init__(self, handle: ctypes.CDLL) -> None:
        h = handle
        p, size, size_p = ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t)
        out_p = ctypes.POINTER(ctypes.c_void_p)
        self.path: str = handle._name
        self.result_name = _proto(h.sorvane_keyholder_result_name, ctypes.c_int, restype=ctypes.c_char_p)
        self.last_message = _proto(h.sorvane_keyholder_last_message, restype=ctypes.c_char_p)
        self.free = _proto(h.sorvane_keyholder_free, p, restype=None)
        self.make_key = _proto(h.sorvane_keyholder_make_key, p)
        self.make_table = _proto(h.sorvane_keyholder_make_table, p, p, out_p, size_p)
        self.verify = _proto(h.sorvane_keyholder_verify, p, p, size, p)
        self.decrypt = _proto(h.sorvane_keyholder_decrypt, p, p, p, size, out_p, size_p)
        self.decrypt_with_table = _proto(h.sorvane_keyholder_decrypt_with_table, p, p, size, p, size, out_p, size_p)
        self.decrypt_bytes = _proto(h.sorvane_keyholder_decrypt_bytes, p, p, p, size, p)
        self.decrypt_bytes_with_table = _proto(h.sorvane_keyholder_decrypt_bytes_with_table, p, p, size, p, size, p)
        self.decryptor_new = _proto(h.sorvane_keyholder_decryptor_new, p, p, out_p)
        self.decryptor_new_with_table = _proto(h.sorvane_keyholder_decryptor_new_with_table, p, p, size, out_p)
        self.decryptor_update = _proto(h.sorvane_keyholder_decryptor_update, p, p, size, p, size_p)
        self.decryptor_finish = _proto(h.sorvane_keyholder_decryptor_finish, p)
        self.decryptor_free = _proto(h.sorvane_keyholder_decryptor_free, p, restype=None)


def _proto(function: Any, *argtypes: Any, restype: Any = ctypes.c_int) -> Any:
    function.argtypes = list(argtypes)
    function.restype = restype
    return function


def candidates() -> List[str]:
    """$SORVANE_KEYHOLDER_LIBRARY when set; else the library beside the
    component that $SORVANE_COMPONENT names, the one the system's loader
    finds, and an installed one (the C interface's installed folders)."""
    named = os.environ.get("SORVANE_KEYHOLDER_LIBRARY")
    if named:
        return [named]
    component = os.path.dirname(os.environ.get("SORVANE_COMPONENT") or "")
    beside = [os.path.join(component, KEYHOLDER_LIBRARY)] if component else []
    installed = [os.path.join(folder, KEYHOLDER_LIBRARY) for folder in installed_folders()]
    return [path for path in beside if os.path.isfile(path)] + [KEYHOLDER_LIBRARY] + [
        path for path in installed if os.path.isfile(path)]


def load() -> KeyHolderLibrary:
    """The library, from the first of candidates() that loads; OSError saying
    where it was looked for and how to name it otherwise."""
    global _loaded
    with _loading:
        if _loaded is None:
            messages: List[str] = []
            for name in candidates():
                try:
                    _loaded = KeyHolderLibrary(ctypes.CDLL(name))
                    break
                except (OSError, AttributeError) as error:
                    messages.append(str(error))
            else:
                raise OSError(f"{'; '.join(dict.fromkeys(messages))}. Looked for {KEYHOLDER_LIBRARY} where the "
                              f"system's loader looks and in {', '.join(installed_folders()) or 'no installed folder'}"
                              f". Set SORVANE_KEYHOLDER_LIBRARY to its path, or LD_LIBRARY_PATH to its folder")
        return _loaded
