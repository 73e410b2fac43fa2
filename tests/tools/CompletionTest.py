#!/usr/bin/env python3
"""The bash completion of `sorvane` as bash runs it: subcommands, each
subcommand's options as its help names them, files where an option takes
one, nothing where it takes a number or hex digits.

usage: CompletionTest.py SORVANE COMPLETION_SCRIPT
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

SORVANE = SCRIPT = ""

# Calls the completion function as bash does on TAB, with the words given,
# the last one the word being completed, and prints what it offers.
DRIVER = r'''
source "$1"; shift
COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
_sorvane
printf '%s\n' "${COMPREPLY[@]}"
'''


def complete(folder, *words):
    result = subprocess.run(["bash", "-c", DRIVER, "bash", SCRIPT, SORVANE, *words], cwd=folder,
                            check=True, capture_output=True, text=True)
    return sorted(line for line in result.stdout.splitlines() if line)


def help_text(*arguments):
    return subprocess.run([SORVANE, *arguments, "--help"], check=True, capture_output=True, text=True).stdout


def subcommands():
    listed = help_text().split("\ncommands:\n", 1)[1].split("\n\n", 1)[0]
    return [line.split()[0] for line in listed.splitlines()]


class Completion(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        for name in ("table.bin", "tail.txt", "key.hex"):
            open(os.path.join(self.folder.name, name), "w").close()

    def tearDown(self):
        self.folder.cleanup()

    def test_cases(self):
        commands = sorted(subcommands() + ["help"])
        cases = [
            (("",), commands),
            (("en",), ["encrypt"]),
            (("-",), ["--help", "--version", "-V", "-h"]),
            (("help", ""), sorted(subcommands())),
            (("make-table", "--"), ["--counter", "--help", "--identity", "--key-file", "--out", "--seed"]),
            (("make-table", "--counter", ""), []),
            (("make-table", "--seed", ""), []),
            (("encrypt", "--table", "ta"), ["table.bin", "tail.txt"]),
            (("encrypt", "--out", "=", "k"), ["key.hex"]),
            (("encrypt", "--table", "table.bin", "k"), ["key.hex"]),
            (("encrypt", "--co"), ["--component"]),
            (("frobnicate", "--"), []),
        ]
        for words, expected in cases:
            with self.subTest(words=" ".join(words)):
                self.assertEqual(complete(self.folder.name, *words), expected)

    def test_every_subcommand_offers_the_options_of_its_usage(self):
        for command in subcommands():
            usage = help_text(command).split("\n\n", 1)[0]
            expected = sorted(set(re.findall(r"--[a-z][a-z-]*", usage)) | {"--help"})
            with self.subTest(command=command):
                self.assertEqual(complete(self.folder.name, command, "--"), expected)


if __name__ == "__main__":
    SORVANE, SCRIPT = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
