#!/usr/bin/env python3
"""sorvane(1) as built: it renders without a warning, carries the command's
version, and documents every subcommand with every option of its usage line.

usage: ManualPageTest.py SORVANE PAGE
"""
import re
import subprocess
import sys
import unittest

SORVANE = PAGE = ""


def help_text(*arguments):
    return subprocess.run([SORVANE, *arguments, "--help"], check=True, capture_output=True, text=True).stdout


def subcommands():
    listed = help_text().split("\ncommands:\n", 1)[1].split("\n\n", 1)[0]
    return [line.split()[0] for line in listed.splitlines()]


def usage_options(command):
    """The options that the usage lines of `command`'s help name."""
    usage = help_text(command).split("\n\n", 1)[0]
    return sorted(set(re.findall(r"--[a-z][a-z-]*", usage)))


def sections():
    """The text of each `.SS name` section, with roff's escaped dashes and fonts made plain."""
    with open(PAGE, encoding="utf-8") as page:
        source = page.read()
    plain = re.sub(r"\\f[BIRP]", "", source).replace("\\-", "-")
    found = {}
    for part in re.split(r"^\.SS ", plain, flags=re.M)[1:]:
        name, _, body = part.partition("\n")
        found[name.strip().strip('"')] = re.split(r"^\.SH ", body, flags=re.M)[0]
    return found


class ManualPage(unittest.TestCase):
    def test_renders_without_a_warning(self):
        rendered = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", PAGE], capture_output=True, text=True)
        self.assertEqual(rendered.returncode, 0, rendered.stderr)
        self.assertEqual(rendered.stderr, "")

    def test_carries_the_commands_version(self):
        version = subprocess.run([SORVANE, "--version"], check=True, capture_output=True, text=True).stdout.strip()
        rendered = subprocess.run(["man", "-l", PAGE], check=True, capture_output=True, text=True,
                                  env={"MANWIDTH": "80", "PATH": "/usr/bin:/bin"}).stdout
        self.assertIn(version, rendered.splitlines()[-1])

    def test_every_subcommand_has_a_section_with_an_entry_for_every_option_of_its_usage(self):
        found = sections()
        for command in subcommands():
            with self.subTest(command=command):
                self.assertIn(command, found, f"no '.SS {command}' section")
                for option in usage_options(command):
                    # A tagged paragraph of its own: ".TP", then the option in bold.
                    self.assertRegex(found[command], rf"(?m)^\.TP\n\.B[IR]? {re.escape(option)}(?![\w-])",
                                     f"{command} {option} has no .TP entry in its section")


if __name__ == "__main__":
    SORVANE, PAGE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
