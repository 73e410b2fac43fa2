#!/usr/bin/env python3
"""The test command's stages (scripts/stages.sh): one line per stage with
what it counted from its log, a failed test's output under it, and the total
over all stages with an exit status to match.

usage: StagesTest.py STAGES_SH
"""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

STAGES = ""

# A project whose ctest run has one test passing, one failing with output and one timing out.
PROJECT = """
cmake_minimum_required(VERSION 3.25)
project(stages NONE)
enable_testing()
add_test(NAME Passes COMMAND true)
add_test(NAME FailsLoudly COMMAND sh -c "echo the expected value was 3; echo but it was 4; exit 1")
add_test(NAME Hangs COMMAND sleep 30)
set_tests_properties(Hangs PROPERTIES TIMEOUT 1)
"""


class Stages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        with open(os.path.join(cls.folder.name, "CMakeLists.txt"), "w") as listing:
            listing.write(PROJECT)
        subprocess.run(["cmake", "-S", ".", "-B", "b", "-G", "Ninja"], cwd=cls.folder.name, check=True,
                       capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def stages(self, lines):
        """What the test command prints for these `stage` lines, and its exit status."""
        script = f"source {STAGES}\n{textwrap.dedent(lines)}\nfinish"
        done = subprocess.run(["bash", "-c", script], cwd=self.folder.name, capture_output=True, text=True)
        return done.stdout, done.returncode

    def test_each_stage_gets_one_line_with_its_counts_and_a_failures_output(self):
        # (stage, what its command prints and its exit status, verdict, passed, failed, lines shown under it)
        cases = [
            ("ctest", None, "FAILED", 1, 2,
             ["FailsLoudly ***Failed", "    the expected value was 3", "    but it was 4", "Hangs ***Timeout"]),
            ("plain", "exit 0", "ok", 1, 0, []),
            ("broken", "echo compiling; echo 'x.cpp:3: error: expected'; exit 1", "FAILED", 0, 1,
             ["    x.cpp:3: error: expected"]),
            ("pytest", "echo '_____ test_round_trip _____'; echo 'assert 1 == 2'; "
                       "echo '1 failed, 70 passed, 1 skipped in 5.10s'; exit 1", "FAILED", 70, 1,
             ["  _____ test_round_trip _____", "    assert 1 == 2"]),
            ("own", "echo 'result: 4 passed, 1 failed'; exit 1", "FAILED", 4, 1, []),
            # a pytest run that is one ctest test: counted once, by ctest
            ("ctestpy", "echo '1 failed, 9 passed in 1.00s'; echo '99% tests passed, 1 tests failed out of 100'; "
                        "exit 8", "FAILED", 99, 1, []),
        ]
        for name, script, verdict, passed, failed, shown in cases:
            with self.subTest(stage=name):
                command = "ctest --test-dir b --output-on-failure -j3"
                if script is not None:
                    with open(os.path.join(self.folder.name, f"{name}.sh"), "w") as file:
                        file.write(script + "\n")
                    command = f"sh {name}.sh"
                out, status = self.stages(f'stage {name} "the {name} stage" {command}')
                lines = out.splitlines()
                fields = lines[0].split()
                self.assertEqual(fields[:6], [name, verdict, str(passed), "passed,", str(failed), "failed"], out)
                self.assertIn(f"build/logs/{name}.log", lines[0])
                for text in shown:
                    self.assertTrue(any(text in line for line in lines[1:-1]), f"{text!r} not shown in:\n{out}")
                self.assertEqual(lines[-1], f"{passed} passed, {failed} failed")
                self.assertEqual(status, 1 if failed else 0)
                self.assertTrue(os.path.isfile(os.path.join(self.folder.name, "build", "logs", f"{name}.log")))

    def test_the_last_line_counts_every_stage(self):
        out, status = self.stages("""
            stage one "first" sh -c 'echo result: 3 passed, 0 failed'
            stage two "second" true
            stage three "third" ctest --test-dir b -R Passes
        """)
        self.assertEqual(out.splitlines()[-1], "5 passed, 0 failed")
        self.assertEqual(status, 0)


if __name__ == "__main__":
    STAGES = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
