"""The key holder's module: a key and a table made by it, the component
encrypting under the table, and every form of decryption giving the data
back; foreign and broken tables, bad text and misuse as named exceptions;
secrets that wipe themselves."""

from __future__ import annotations

import base64
import gc

import pytest

from sorvane import Sorvane, keyholder

COUNTER = bytes.fromhex("00112233445566778899aabbccfffffe")


@pytest.fixture(scope="module")
def key() -> keyholder.Secret:
    return keyholder.make_key()


@pytest.fixture(scope="module")
def table(key: keyholder.Secret) -> keyholder.Secret:
    return keyholder.make_table(key, COUNTER)


def encrypted(component_path: str, table: bytes, data: bytes) -> str:
    with Sorvane(component_path) as cipher:
        cipher.prepare(table)
        return cipher.encrypt(data)


def test_the_component_and_every_form_of_decryption_agree(component_path: str, key: keyholder.Secret,
                                                          table: keyholder.Secret) -> None:
    assert keyholder.verify(key, table) == COUNTER
    for size in (1, 16, 1000, 70001):
        data = bytes((k * 7 + size) % 256 for k in range(size))
        text = encrypted(component_path, table, data)
        assert keyholder.decrypt(key, text, counter=COUNTER) == data
        assert keyholder.decrypt(key, text.encode("ascii"), table=table) == data
        ciphertext = base64.b64decode(text)
        assert keyholder.decrypt_bytes(key, ciphertext, counter=COUNTER) == data
        assert keyholder.decrypt_bytes(key, memoryview(ciphertext), table=table) == data
        # Its own inverse: the bytes form encrypts as the component does.
        assert keyholder.decrypt_bytes(key, data, counter=COUNTER) == ciphertext


def test_the_decryptor_in_pieces_gives_the_whole(component_path: str, key: keyholder.Secret,
                                                 table: keyholder.Secret) -> None:
    data = bytes(range(256)) * 1000
    text = encrypted(component_path, table, data)
    out = bytearray()
    with keyholder.Decryptor(key, table=table) as decryptor:
        for at in range(0, len(text), 997):
            out += decryptor.update(text[at:at + 997])
        decryptor.finish()
    assert out == data
    with pytest.raises(ValueError, match="closed"):
        decryptor.update("Zm9v")


def test_failures_are_named_exceptions(key: keyholder.Secret, table: keyholder.Secret) -> None:
    other = keyholder.make_key()
    with pytest.raises(keyholder.WrongKeyError) as wrong:
        keyholder.decrypt(other, "Zm9v", table=table)
    assert wrong.value.result == "SORVANE_KEYHOLDER_E_WRONG_KEY"
    assert "does not compute LEA-128-CTR under this key" in wrong.value.message
    with pytest.raises(keyholder.NotATableError):
        keyholder.verify(key, bytes(table[:248619]))
    with pytest.raises(keyholder.Base64Error, match=r"invalid character at offset 5: '\*'"):
        keyholder.decrypt(key, "Zm9v\n*", counter=COUNTER)
    with pytest.raises(keyholder.Base64Error, match="offset 4: 'é'"):
        keyholder.decrypt(key, "Zm9vé", counter=COUNTER)
    with pytest.raises(ValueError, match="key must be 16 bytes"):
        keyholder.decrypt(b"short", "Zm9v", counter=COUNTER)
    with pytest.raises(TypeError, match="exactly one of"):
        keyholder.decrypt(key, "Zm9v")
    decryptor = keyholder.Decryptor(key, counter=COUNTER)
    decryptor.update("Zm=v")
    with pytest.raises(keyholder.Base64Error, match="a character after its padding at offset 3"):
        decryptor.finish()
    with pytest.raises(keyholder.KeyHolderError) as later:
        decryptor.update("Zm9v")
    assert later.value.result == "SORVANE_KEYHOLDER_E_STATE"


def test_secrets_show_no_byte_and_wipe_themselves(key: keyholder.Secret) -> None:
    made = keyholder.make_key()
    assert len(made) == 16 and made != bytes(16)
    assert repr(made) == "Secret(<16 bytes>)"
    with made:
        pass
    assert made == bytes(16)
    # Released without close: the bytes are overwritten before the memory goes.
    plaintext = keyholder.decrypt_bytes(key, b"\x00" * 64, counter=COUNTER)
    seen = memoryview(plaintext)  # a view keeps the memory while the bytes are checked
    assert bytes(seen) != bytes(64)
    seen.release()
    plaintext.__del__()
    assert plaintext == bytes(64)
    del plaintext
    gc.collect()
