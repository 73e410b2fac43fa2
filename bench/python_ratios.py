#!/usr/bin/env python3
"""The Python package's rows: `Sorvane.encrypt` of 1 MiB, and the same
awaited (`encrypt_async` in an asyncio loop), against the base,
EncryptAsync(1 MiB buffer made beforehand).get() through the C++ projection
(BM_ProjectionEncrypt/1048576 of sorvane_call_overhead_bench), all on an
identity table of the same key and counter and pinned to one core.

usage: bench/python_ratios.py [BUILD_DIR] [--core N] [--rounds K] [--before BUILD_DIR]

Run on its own, it measures the base too, K rounds of the base and of the
package in turn, and prints the median of the rounds' ratios and their range.
With --before, each round also measures that earlier build's package (its
source tree's, over its libraries) against the same base, the two builds'
order swapping from round to round, and prints both rows and the median of
the rounds' after-over-before ratios. bench/ratios.py calls rows() with the
base it measured.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

from ratios import load_average, measure_base, source_of, verdict

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = os.path.join(HERE, os.pardir, "python", "src")
SIZE = 1 << 20
KEY = "0f1e2d3c4b5a69788796a5b4c3d2e1f0"
COUNTER = "101112131415161718191a1b1c1d1e1f"

# Runs in a child pinned to the core, one child per variant (the blocking
# call, or the awaited one) so that neither leaves its heap to the other: the
# median time of one call over rounds of calls, the way Google Benchmark
# reports a median of repetitions, and the processor time of the whole
# process per call over the rounds (user and system, every thread).
TIMER = r"""
import asyncio, statistics, sys, time
import sorvane
table_file, size, rounds, calls, variant = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
with open(table_file, "rb") as file:
    table = file.read()
with sorvane.Sorvane() as cipher:
    cipher.prepare(table)
    data = bytes([0xA5]) * size

    def blocking():
        for _ in range(calls):
            cipher.encrypt(data)

    async def awaited():
        for _ in range(calls):
            await cipher.encrypt_async(data)

    loop = asyncio.new_event_loop()
    run = blocking if variant == "blocking" else lambda: loop.run_until_complete(awaited())
    run()  # warm
    times = []
    spent = time.process_time()
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        times.append((time.perf_counter() - start) / calls)
    spent = (time.process_time() - spent) / (rounds * calls)
    loop.close()
print(statistics.median(times), spent)
"""


def pinned(core):
    return ["taskset", "-c", str(core)] if core is not None else []


def programs(build_dir):
    bench = os.path.join(build_dir, "bench", "interfaces", "sorvane_call_overhead_bench")
    command = os.path.join(build_dir, "bin", "sorvane")
    component = os.path.join(build_dir, "bin", "libsorvane.so")
    for path in (bench, command, component):
        if not os.path.exists(path):
            sys.exit(f"python_ratios.py: {path} not found: build it first (cmake --build {build_dir})")
    return bench, command, component


def identity_table(command, folder):
    """The base's table, made by the command: the same key and counter, every encoding the identity."""
    key_file, table_file = os.path.join(folder, "key.hex"), os.path.join(folder, "table.bin")
    with open(os.open(key_file, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as file:
        file.write(KEY + "\n")
    subprocess.run([command, "make-table", "--identity", "--key-file", key_file, "--counter", COUNTER,
                    "--out", table_file], check=True, capture_output=True)
    return table_file


def python_figures(component, table_file, core, rounds=9, calls=20, size=SIZE, package=PACKAGE):
    """The blocking and the awaited call of `size` bytes, each as (seconds, processor seconds) per call, pinned
    to `core` (a taskset list), through the package at `package` over `component` and the C interface beside
    it."""
    environment = dict(os.environ, SORVANE_COMPONENT=os.path.abspath(component),
                       PYTHONPATH=os.path.abspath(package))
    def figures(variant):
        printed = subprocess.run(pinned(core) + [sys.executable, "-c", TIMER, table_file, str(size), str(rounds),
                                                 str(calls), variant], check=True, capture_output=True,
                                 text=True, env=environment).stdout
        return tuple(float(figure) for figure in printed.split())

    return figures("blocking"), figures("awaited")


def python_seconds(component, table_file, core, rounds=9, calls=20, size=SIZE, package=PACKAGE):
    """The blocking and the awaited call's seconds, as python_figures measures them."""
    blocking, awaited = python_figures(component, table_file, core, rounds, calls, size, package)
    return blocking[0], awaited[0]


# (name, must, aim) of the blocking and the awaited row.
ROWS = (("Python Sorvane.encrypt 1 MiB, against the base", "at most 1.15", "1.05"),
        ("Python Sorvane.encrypt_async 1 MiB awaited in an asyncio loop, against the base", "report", "-"))


def rows(build_dir, base_seconds, core):
    """The package's rows for bench/ratios.py: (name, ratio_text, must, aim, figures_text)."""
    _, command, component = programs(build_dir)
    with tempfile.TemporaryDirectory() as folder:
        figures = python_seconds(component, identity_table(command, folder), core)
    return [(name, f"{seconds / base_seconds:6.3f}", must, aim, f"{seconds * 1e3:.2f} vs {base_seconds * 1e3:.2f} ms")
            for (name, must, aim), seconds in zip(ROWS, figures)]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build/release")
    parser.add_argument("--core", type=int, default=os.cpu_count() - 1)
    parser.add_argument("--rounds", type=int, default=5, metavar="K")
    parser.add_argument("--before", metavar="BUILD_DIR", help="an earlier build whose package to measure beside")
    args = parser.parse_args()
    bench, command, component = programs(args.build)
    sides = {"after": (component, PACKAGE)}
    if args.before:
        sides = {"before": (programs(args.before)[2], os.path.join(source_of(args.before), "python", "src")),
                 "after": sides["after"]}
    bases, pythons = [], {side: [] for side in sides}
    with tempfile.TemporaryDirectory() as folder:
        table_file = identity_table(command, folder)
        for k in range(args.rounds):
            bases.append(measure_base(bench, args.core, 1))
            for side in (list(sides) if k % 2 == 0 else list(reversed(sides))):
                library, package = sides[side]
                pythons[side].append(python_seconds(library, table_file, args.core, package=package))
    print(f"medians of {args.rounds} rounds in turn, core {args.core}; load average after: {load_average()}")
    for k, (name, must, aim) in enumerate(ROWS):
        for side in sides:
            ratios = [p[k] / b for p, b in zip(pythons[side], bases)]
            median = f"{statistics.median(ratios):.3f}"
            judged = verdict(median, must)
            label = f"{side}: " if args.before else ""
            print(f"{label}{name}: {median} (must {must}{': ' + judged if judged else ''}, aim {aim}); "
                  f"{statistics.median(p[k] for p in pythons[side]) * 1e3:.2f} vs "
                  f"{statistics.median(bases) * 1e3:.2f} ms (ratios {min(ratios):.3f}-{max(ratios):.3f})")
        if args.before:
            changes = sorted(a[k] / b[k] for a, b in zip(pythons["after"], pythons["before"]))
            print(f"  after against before, round by round: {statistics.median(changes):.3f} "
                  f"({changes[0]:.3f}-{changes[-1]:.3f})")


if __name__ == "__main__":
    main()
