"""Where the libraries of the checkout that this package was installed from
were installed (`cmake --install`). The build backend writes the folders into
the wheel it makes; in the source tree there are none."""

from typing import Tuple

LIBRARY_FOLDERS: Tuple[str, ...] = ()
