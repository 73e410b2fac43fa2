"""Finding and loading libsorvane-c.so, and the prototypes of its calls."""

from __future__ import annotations

import ctypes
import os
import threading
from typing import Any, Dict, List, Optional

from . import _installed
from ._fork import held_across_fork
from .errors import MODULE_NOT_FOUND, error_for

C_LIBRARY = "libsorvane-c.so.0"



class Outcome(ctypes.Structure):
    """sorvane_outcome: an operation's token and what it ended with (its
    text or message at the address `text`, `length` bytes)."""

    _fields_ = [("token", ctypes.c_uint64), ("result", ctypes.c_int32), ("text", ctypes.c_void_p),
                ("length", ctypes.c_size_t)]


_loaded: Dict[str, "CLibrary"] = {}
_loading = held_across_fork(threading.Lock())


class CLibrary:
    """One loaded libsorvane-c.so with typed entry points."""

    def __init__(self, handle: ctypes.CDLL) -> None:
        h = handle
        self.path: str = handle._name
        self.component_open = _proto(h.sorvane_component_open, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p))
        self.component_close = _proto(h.sorvane_component_close, ctypes.c_void_p, restype=None)
        self.cipher_create = _proto(h.sorvane_cipher_create, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p))
        self.cipher_close = _proto(h.sorvane_cipher_close, ctypes.c_void_p, restype=None)
        self.prepare = _proto(h.sorvane_prepare, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
        self.encrypt = _proto(
            h.sorvane_encrypt,
            ctypes.c_void_p,
            ctypes.c_void_p,
            ctypes.c_size_t,
            ctypes.POINTER(ctypes.c_void_p),
            ctypes.POINTER(ctypes.c_size_t),
        )
        self.text_free = _proto(h.sorvane_text_free, ctypes.c_void_p, restype=None)
        self.prepare_queued = _proto(
            h.sorvane_prepare_queued, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_uint64
        )
        self.encrypt_queued = _proto(
            h.sorvane_encrypt_queued, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_uint64
        )
        self.queue_create = _proto(h.sorvane_queue_create, ctypes.POINTER(ctypes.c_void_p))
        self.queue_close = _proto(h.sorvane_queue_close, ctypes.c_void_p, restype=None)
        self.queue_descriptor = _proto(h.sorvane_queue_descriptor, ctypes.c_void_p, restype=ctypes.c_int)
        self.queue_peek = _proto(h.sorvane_queue_peek, ctypes.c_void_p, ctypes.POINTER(Outcome), restype=ctypes.c_int)
        self.queue_pop = _proto(h.sorvane_queue_pop, ctypes.c_void_p, restype=None)
        self.queue_wait_briefly = _proto(h.sorvane_queue_wait_briefly, ctypes.c_void_p, restype=ctypes.c_int)
        self.last_message = _proto(h.sorvane_last_message, restype=ctypes.c_char_p)

    def check(self, code: int) -> None:
        """Raises the failure that `code` reports, with this thread's last message."""
        if code < 0:
            raise error_for(code, decode(self.last_message()))


def decode(message: Optional[bytes]) -> str:
    return (message or b"").decode("utf-8", "replace")


def _proto(function: Any, *argtypes: Any, restype: Any = ctypes.c_int32) -> Any:
    function.argtypes = list(argtypes)
    function.restype = restype
    return function


def _prefix_library_folder() -> Optional[str]:
    """PREFIX/lib of the prefix this package is installed under
    (PREFIX/lib/pythonX.Y/site-packages/sorvane), where `cmake --install
    --prefix PREFIX` puts the libraries too; None for another layout."""
    packages = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if os.path.basename(packages) not in ("site-packages", "dist-packages"):
        return None
    folder = os.path.dirname(packages)
    return os.path.dirname(folder) if os.path.basename(folder).startswith("python") else folder


def installed_folders() -> List[str]:
    """The folders besides the loader's own where an installed
    libsorvane-c.so.0 is looked for: the prefix the package is installed
    under, then those its checkout installed to."""
    folders = [folder for folder in (_prefix_library_folder(), *_installed.LIBRARY_FOLDERS) if folder]
    return list(dict.fromkeys(folders))


def _component_folder(component: Optional[bytes]) -> str:
    """The folder of the component asked for: the path given, else
    $SORVANE_COMPONENT; "" when neither names a folder."""
    if component is None:
        component = os.fsencode(os.environ.get("SORVANE_COMPONENT") or "")
    return os.fsdecode(os.path.dirname(component))


def candidates(component: Optional[bytes]) -> List[str]:
    """libsorvane-c.so beside the component asked for, then the one the
    system's loader finds, then an installed one (installed_folders())."""
    beside = [os.path.join(_component_folder(component), C_LIBRARY)] if _component_folder(component) else []
    installed = [os.path.join(place, C_LIBRARY) for place in installed_folders()]
    return [path for path in beside if os.path.isfile(path)] + [C_LIBRARY] + [
        path for path in installed if os.path.isfile(path)]


def _not_found(component: Optional[bytes], messages: List[str]) -> str:
    """Why no C interface could be loaded, where it was looked for, and how to name it."""
    places = ["where the system's loader looks (LD_LIBRARY_PATH, the system's folders)"]
    if _component_folder(component):
        places.insert(0, f"beside the component in {_component_folder(component)}")
    places += installed_folders()
    return (f"{'; '.join(dict.fromkeys(messages))}. Looked for {C_LIBRARY} {', '.join(places)}. Set "
            f"SORVANE_COMPONENT to the installed libsorvane.so ({C_LIBRARY} is then taken from beside it), "
            f"or LD_LIBRARY_PATH to the folder of {C_LIBRARY}")


def loaded() -> List[CLibrary]:
    """Every C interface loaded so far."""
    with _loading:
        return list(_loaded.values())


def load(component: Optional[bytes]) -> CLibrary:
    """The C interface for `component`; ComponentLoadError (0x8007007E) with
    the loader's messages, where it looked and how to name the libraries when
    none can be loaded."""
    messages: List[str] = []
    for name in candidates(component):
        with _loading:
            library = _loaded.get(name)
            if library is None:
                try:
                    library = CLibrary(ctypes.CDLL(name))
                except (OSError, AttributeError) as error:
                    messages.append(str(error))
                    continue
                _loaded[name] = library
        return library
    raise error_for(MODULE_NOT_FOUND, _not_found(component, messages))
