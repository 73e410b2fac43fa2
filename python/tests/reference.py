"""Plain LEA-128-CTR and table helpers, independent of the component."""

from __future__ import annotations

from typing import List, Optional

MASK = 0xFFFFFFFF
DELTA = (0xC3EFE9DB, 0x44626B02, 0x79E27C8A, 0x78DF30EC)


def _rol(x: int, r: int) -> int:
    r %= 32
    return ((x << r) | (x >> (32 - r))) & MASK


def _ror(x: int, r: int) -> int:
    return _rol(x, 32 - r % 32)


def _words(block: bytes) -> List[int]:
    return [int.from_bytes(block[4 * k : 4 * k + 4], "little") for k in range(4)]


def round_keys(key: bytes) -> List[List[int]]:
    t = _words(key)
    keys = []
    for i in range(24):
        c = DELTA[i % 4]
        t[0] = _rol((t[0] + _rol(c, i)) & MASK, 1)
        t[1] = _rol((t[1] + _rol(c, i + 1)) & MASK, 3)
        t[2] = _rol((t[2] + _rol(c, i + 2)) & MASK, 6)
        t[3] = _rol((t[3] + _rol(c, i + 3)) & MASK, 11)
        keys.append([t[0], t[1], t[2], t[1], t[3], t[1]])
    return keys


def encrypt_block(keys: List[List[int]], block: bytes) -> bytes:
    x = _words(block)
    for rk in keys:
        x = [
            _rol(((x[0] ^ rk[0]) + (x[1] ^ rk[1])) & MASK, 9),
            _ror(((x[1] ^ rk[2]) + (x[2] ^ rk[3])) & MASK, 5),
            _ror(((x[2] ^ rk[4]) + (x[3] ^ rk[5])) & MASK, 3),
            x[0],
        ]
    return b"".join(w.to_bytes(4, "little") for w in x)


def ctr_encrypt(key: bytes, counter: bytes, data: bytes) -> bytes:
    """LEA-128-CTR: the counter is one big-endian 128-bit number."""
    keys = round_keys(key)
    value = int.from_bytes(counter, "big")
    out = bytearray()
    for start in range(0, len(data), 16):
        stream = encrypt_block(keys, value.to_bytes(16, "big"))
        out += bytes(a ^ b for a, b in zip(data[start : start + 16], stream))
        value = (value + 1) % (1 << 128)
    return bytes(out)


# The table's integrity signature: sixteen bytes at positions of its length.
_BASIS, _TWEAK, _MULTIPLIER = 0x9E3779B9, 0x5EC0A1E5, 0x01000193
SIGNATURE = bytes.fromhex("536fb27ae14c0d983bc625f7811ea469")


def signature_positions(length: int) -> List[int]:
    h = _BASIS
    for shift in range(0, 32, 8):
        h = ((h ^ ((_TWEAK >> shift) & 0xFF)) * _MULTIPLIER) & MASK
    return [((((k * _BASIS) & MASK) ^ h) * _MULTIPLIER & MASK) % length for k in range(16)]


def signed_table(length: int, fill: int) -> Optional[bytes]:
    """`length` bytes of `fill` carrying the signature; None when two
    positions of that length collide."""
    positions = signature_positions(length)
    if len(set(positions)) != 16:
        return None
    table = bytearray([fill]) * length
    for position, byte in zip(positions, SIGNATURE):
        table[position] = byte
    return bytes(table)


def broken_signature(table: bytes) -> bytes:
    """The table with one signature byte changed."""
    changed = bytearray(table)
    changed[signature_positions(len(table))[3]] ^= 0x01
    return bytes(changed)
