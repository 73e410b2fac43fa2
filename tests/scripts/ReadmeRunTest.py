#!/usr/bin/env python3
"""The README's runner (scripts/run-readme.py): which blocks it takes, the
blocks it refuses because they do not say what they are, the programs a
block that is not run must name, and one session that runs the blocks in
order and stops at the first that fails.

usage: ReadmeRunTest.py RUN_README_PY
"""
import importlib.util
import os
import re
import subprocess
import sys
import tempfile
import textwrap
import unittest

runner = None


def page(text):
    """The blocks of a page with `text`, as (line, kind, not_run) tuples."""
    with tempfile.NamedTemporaryFile("w", suffix=".md", delete=False) as file:
        file.write(textwrap.dedent(text))
    try:
        return [(b.line, b.kind, b.not_run) for b in runner.blocks_of(file.name)]
    finally:
        os.unlink(file.name)


class Blocks(unittest.TestCase):
    def test_taken_and_left(self):
        cases = [
            ("```sh\necho a\n```\n", [(1, "sh", None)]),
            ("```bash\necho a\n```\n```python\nprint(1)\n```\n", [(1, "sh", None), (4, "python", None)]),
            ("```text\nsorvane: an error\n```\n```cpp\nint x;\n```\n", []),
            ("<!-- not run: too slow -->\n```sh\nbench/x.py\n```\n", [(2, "sh", "too slow")]),
            # a list item's continuation paragraph is indented, and no code
            ("- an item\n\n    its second paragraph\n\ntext\n", []),
            ("Text\n  ```sh\n  echo indented fence\n  ```\n", [(2, "sh", None)]),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(page(text), expected)

    def test_refused(self):
        cases = [
            ("text\n\n    sorvane demo\n", "3: an indented code block"),
            ("```\nsorvane demo\n```\n", "1: a fence without an info string"),
            ("<!-- not run: output -->\n```text\nx\n```\n", "2: 'not run' marks sh blocks only"),
            ("```sh\necho never closed\n", "1: a fence that is never closed"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaises(SystemExit) as refused:
                    page(text)
                self.assertIn(message, str(refused.exception))

    def test_programs_of_a_block_not_run(self):
        text = "A=1 bench/ratios.py build --x | grep y && cd z  # a comment: not;a|program\nfoo \\\n  --bar\n"
        self.assertEqual(runner.programs(text), ["bench/ratios.py", "grep", "cd", "foo"])


class Session(unittest.TestCase):
    def run_blocks(self, blocks, folder):
        made = [runner.Block("PAGE", n, kind, textwrap.dedent(text), not_run) for n, (kind, text, not_run)
                in enumerate(blocks, 1)]
        done = subprocess.run(["bash", "-c", runner.script(made)], cwd=folder, capture_output=True, text=True)
        marks = re.findall(r"^::readme block (\d+) (start|end)$", done.stdout, flags=re.M)
        return done.returncode, [(int(i), what) for i, what in marks], done.stdout + done.stderr

    def test_blocks_share_one_session_and_the_first_failure_ends_it(self):
        with tempfile.TemporaryDirectory() as folder:
            open(os.path.join(folder, "runnable.sh"), "w").close()
            os.chmod(os.path.join(folder, "runnable.sh"), 0o755)
            status, marks, output = self.run_blocks([
                ("sh", "shared=from-the-first-block\nexport shared\n", None),
                ("python", "import os\nprint('python sees', os.environ['shared'])\n", None),
                ("sh", "./runnable.sh --never-run\nsh\n", "slow"),
                ("sh", "test \"$shared\" = from-the-first-block\nfalse\necho not reached\n", None),
                ("sh", "echo never\n", None),
            ], folder)
        self.assertNotEqual(status, 0)
        self.assertEqual(marks, [(0, "start"), (0, "end"), (1, "start"), (1, "end"), (2, "start"), (2, "end"),
                                 (3, "start")])
        self.assertIn("python sees from-the-first-block", output)
        self.assertNotIn("not reached", output)

    def test_a_block_not_run_fails_when_a_program_it_names_is_missing(self):
        cases = [("./missing.py --x\n", "./missing.py is not a file with its run bit"),
                 ("./plain.txt\n", "./plain.txt is not a file with its run bit"),
                 ("no-such-command-here x\n", "no-such-command-here is not on PATH")]
        for text, message in cases:
            with self.subTest(text=text), tempfile.TemporaryDirectory() as folder:
                open(os.path.join(folder, "plain.txt"), "w").close()
                status, marks, output = self.run_blocks([("sh", text, "slow")], folder)
                self.assertNotEqual(status, 0)
                self.assertEqual(marks, [(0, "start")])
                self.assertIn(message, output)


if __name__ == "__main__":
    spec = importlib.util.spec_from_file_location("run_readme", sys.argv[1])
    runner = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(runner)
    unittest.main(argv=sys.argv[:1], verbosity=2)
