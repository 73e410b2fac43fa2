#!/usr/bin/env python3
"""The end-to-end rows of the `sorvane` command: encrypt and decrypt of a 64 MiB file.

usage: bench/command_ratios.py [BUILD_DIR] [--core N] [--runs R] [--megabytes M] [--pause S]

Runs BUILD_DIR/bin/sorvane pinned to one core (taskset -c N, default the last)
in a temporary folder: `encrypt` of an M MiB file (default 64) to a file, and
`decrypt` of its output back to a file, each R times (default 3), keeping the
median wall time and the largest peak resident size (wait4's ru_maxrss of that
run alone; the first run may find memory the system has not used for a while,
so the range of the runs is printed too; --pause S sleeps S seconds before
each run, so that every run meets memory the system has left idle). Encrypt is read against M times the
base, EncryptAsync of 1 MiB through the C++ projection (BM_ProjectionEncrypt/1048576 of
bench/interfaces/sorvane_call_overhead_bench); decrypt against plain
LEA-128-CTR of the same length in one process (BM_ReferenceCtr of
bench/sorvane_reference_ctr_bench, at its speed on 64 MiB); the peak against the file's size. Each
benchmark figure is the median of three repetitions.

bench/ratios.py calls rows(build_dir, base_seconds, core) with its own base.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

from ratios import load_average, measure_base, print_processor, print_rows, run

KEY = "0f1e2d3c4b5a69788796a5b4c3d2e1f0\n"
COUNTER = "000102030405060708090a0b0c0d0e0f"


def timed(command, folder, core):
    """Wall seconds and peak resident bytes of one run of `command`, which must succeed."""
    start = time.perf_counter()
    child = subprocess.Popen(["taskset", "-c", str(core)] + command, cwd=folder,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    error = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    if child.returncode != 0:
        sys.exit(f"command_ratios.py: {' '.join(command)} failed ({child.returncode}): {error}")
    return wall, usage.ru_maxrss * 1024


def measure(sorvane, core, runs, megabytes, pause):
    """Median wall times and the peak resident sizes of encrypt and decrypt, and the input's size."""
    with tempfile.TemporaryDirectory(prefix="sorvane-command-") as folder:
        def path(name):
            return os.path.join(folder, name)

        with open(path("key.hex"), "w") as key:
            key.write(KEY)
        os.chmod(path("key.hex"), 0o600)
        subprocess.run([sorvane, "make-table", "--key-file", "key.hex", "--counter", COUNTER, "--seed", "7",
                        "--out", "table.bin"], cwd=folder, check=True, capture_output=True)
        size = megabytes << 20
        with open(path("data.bin"), "wb") as data:
            data.write(os.urandom(size))
        encrypt = [sorvane, "encrypt", "--table", "table.bin", "--in", "data.bin", "--out", "data.b64"]
        decrypt = [sorvane, "decrypt", "--key-file", "key.hex", "--counter", COUNTER, "--in", "data.b64",
                   "--out", "back.bin"]
        results = {}
        for name, command in (("encrypt", encrypt), ("decrypt", decrypt)):
            walls, peaks = [], []
            for _ in range(runs):
                time.sleep(pause)
                wall, peak = timed(command, folder, core)
                walls.append(wall)
                peaks.append(peak)
            results[name] = (statistics.median(walls), min(walls), max(walls), max(peaks))
        with open(path("data.bin"), "rb") as a, open(path("back.bin"), "rb") as b:
            if a.read() != b.read():
                sys.exit("command_ratios.py: decrypt did not give the data back")
    return results, size


def rows(build_dir, base_seconds, core, runs=3, megabytes=64, pause=0.0):
    """(name, ratio_text, must, aim, figures_text) of the command's rows; `base_seconds` is one EncryptAsync of
    1 MiB through the projection."""
    sorvane = os.path.abspath(os.path.join(build_dir, "bin", "sorvane"))
    reference = os.path.join(build_dir, "bench", "sorvane_reference_ctr_bench")
    for program in (sorvane, reference):
        if not os.access(program, os.X_OK):
            sys.exit(f"command_ratios.py: {program} not found: build it first (cmake --build {build_dir})")
    results, size = measure(sorvane, core, runs, megabytes, pause)
    # The one benchmark there, at its speed on 64 MiB.
    plain = size / next(iter(run(reference, "BM_ReferenceCtr", 3, core).values()))["bytes_per_second"]
    e_wall, e_low, e_high, e_peak = results["encrypt"]
    d_wall, d_low, d_high, _ = results["decrypt"]
    base = megabytes * base_seconds
    return [
        (f"sorvane encrypt of a {megabytes} MiB file to a file, against {megabytes} times the base",
         f"{e_wall / base:6.3f}", "at most 1.5", "1.2",
         f"{e_wall * 1e3:.0f} ms (runs {e_low * 1e3:.0f}-{e_high * 1e3:.0f}) vs {megabytes} x "
         f"{base_seconds * 1e3:.3f} ms = {base * 1e3:.0f} ms"),
        (f"sorvane decrypt of that output to a file, against plain LEA-CTR of {megabytes} MiB",
         f"{d_wall / plain:6.3f}", "report", "-",
         f"{d_wall * 1e3:.0f} ms (runs {d_low * 1e3:.0f}-{d_high * 1e3:.0f}) vs {plain * 1e3:.0f} ms"),
        (f"peak memory of sorvane encrypt of {megabytes} MiB, in times the file", f"{e_peak / size:6.3f}",
         "at most 5.6", "4", f"{e_peak / 2**20:.0f} MiB peak resident for a {size / 2**20:.0f} MiB file"),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build/release")
    parser.add_argument("--core", type=int, default=os.cpu_count() - 1)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--megabytes", type=int, default=64)
    parser.add_argument("--pause", type=float, default=0.0, metavar="S", help="seconds to sleep before each run")
    args = parser.parse_args()
    overhead = os.path.join(args.build, "bench", "interfaces", "sorvane_call_overhead_bench")
    if not os.access(overhead, os.X_OK):
        sys.exit(f"command_ratios.py: {overhead} not found: build the benchmarks first (cmake --build {args.build})")
    print_processor(args.core)
    base = measure_base(overhead, args.core)
    print_rows(rows(args.build, base, args.core, args.runs, args.megabytes, args.pause), 6, 4)
    print(f"load average after: {load_average()}")


if __name__ == "__main__":
    main()
