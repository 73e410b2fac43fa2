#!/usr/bin/env python3
"""The latency of a short call, before and after a change, measured in one run.

usage: bench/latency_ratios.py [BUILD_DIR] --before BUILD_DIR [--rounds K] [--cpus LIST [LIST ...]]
                               [--no-python] [--no-scaling]

Both builds' programs run in rounds in turn, K rounds (default 5), the order
of the two builds swapping from round to round, so that a machine whose load
drifts slows both alike. Each runs pinned with taskset to each processor list
(default, on a machine of 6 or more processors: the one before the last, the
two before the last, and the last five; 13, 12-13 and 10-14 on 15): 16-byte
EncryptAsync(buffer made beforehand).get() through the C++ projection, the
processor time of the whole process per such call (user and system, the
pool's threads included), the C interface's sorvane_encrypt of 16 B, and the
Python package's encrypt and awaited encrypt_async of 16 B (the package's
source beside each build), the latter with its processor time per call.
Then, not pinned, EncryptAsync of 1 MiB on every processor but one at once,
against one thread (the aggregate throughput), and the core's Encrypt alone
the same way, with the processors they kept busy. Each figure is the median over the rounds, a ratio that of after over
before; "pass" or "FAIL" stands beside every must. The two builds must hold
the same benchmark programs (build the same bench/ sources in both).
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

from ratios import benchmarks, load_average, print_processor, source_of, verdict
import python_ratios

OVERHEAD = os.path.join("bench", "interfaces", "sorvane_call_overhead_bench")
COMPONENT = os.path.join("bench", "sorvane_component_bench")
CORE = os.path.join("bench", "sorvane_bench")
PROJECTION, C_CALL = "BM_ProjectionEncrypt/16/real_time", "BM_CInterfaceEncrypt/16/real_time"


def default_cpus(n):
    if n >= 6:
        return [str(n - 2), f"{n - 3}-{n - 2}", f"{n - 5}-{n - 1}"]
    if n >= 2:
        return [str(n - 1), f"{n - 2}-{n - 1}"]
    return ["0"]


def count(cpus):
    """The processors of a taskset list such as 10-14 or 1,3."""
    total = 0
    for part in cpus.split(","):
        low, _, high = part.partition("-")
        total += int(high or low) - int(low) + 1
    return total


def microseconds(bench):
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[bench["time_unit"]]
    return bench["real_time"] * scale


def measure_calls(build, cpus, table_file, python):
    """One round of the 16-byte figures of `build` pinned to `cpus`, in microseconds."""
    figures = {}
    for bench in benchmarks(os.path.join(build, OVERHEAD), "BM_(ProjectionEncrypt|CInterfaceEncrypt)/16/", 1, cpus,
                            ("--benchmark_min_time=0.3",)):
        if bench["run_type"] == "iteration":
            figures[bench["run_name"]] = microseconds(bench)
            figures[bench["run_name"] + " cpu"] = bench["cpu_us"]
    if python:
        blocking, awaited = python_ratios.python_figures(
            os.path.join(build, "bin", "libsorvane.so"), table_file, cpus, rounds=3, calls=2000, size=16,
            package=os.path.join(source_of(build), "python", "src"))
        figures["python blocking"], figures["python awaited"] = blocking[0] * 1e6, awaited[0] * 1e6
        figures["python awaited cpu"] = awaited[1] * 1e6
    return figures


def busy_run(command):
    """The benchmark entries of `command` and the processors its process kept busy on average."""
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    output = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        sys.exit(f"latency_ratios.py: {command[0]} failed")
    return json.loads(output)["benchmarks"], (usage.ru_utime + usage.ru_stime) / (time.perf_counter() - start)


def measure_scaling(build, threads):
    """One round of EncryptAsync and Encrypt of 1 MiB, one thread and `threads` at once: MB/s and busy processors."""
    figures = {}
    for name, program, one in (("async", COMPONENT, "BM_EncryptAsync/1048576/real_time"),
                               ("core", CORE, "BM_Encrypt/1048576")):
        many = f"BM_{'EncryptAsync' if name == 'async' else 'Encrypt'}/1048576/real_time/threads:{threads}"
        for key, pattern in (("one", one), ("many", many)):
            entries, busy = busy_run([os.path.join(build, program), f"--benchmark_filter={pattern}$",
                                      "--benchmark_format=json", "--benchmark_min_time=1"])
            entry = next(e for e in entries if e["run_type"] == "iteration")
            figures[f"{name} {key}"] = entry["bytes_per_second"] / 1e6
            figures[f"{name} {key} busy"] = busy
    return figures


def median_of(rounds, name):
    return statistics.median(r[name] for r in rounds)


def print_table(rows):
    headers = ("measure", "CPUs", "before", "after", "ratio", "must", "aim", "")
    widths = [max(len(str(row[k])) for row in rows + [headers]) for k in range(len(headers))]
    for row in [headers] + rows:
        print("  " + "  ".join(f"{str(cell):<{width}}" if k in (0, 1, 5, 6, 7) else f"{str(cell):>{width}}"
                               for k, (cell, width) in enumerate(zip(row, widths))).rstrip())


def report(build, before, rounds, cpu_lists=None, python=True, with_scaling=True):
    """Measures both builds in turn and prints the tables."""
    cpu_lists = cpu_lists or default_cpus(os.cpu_count())
    builds = {"before": before, "after": build}
    for folder in builds.values():
        for program in (OVERHEAD, COMPONENT, CORE, os.path.join("bin", "sorvane")):
            if not os.access(os.path.join(folder, program), os.X_OK):
                sys.exit(f"latency_ratios.py: {os.path.join(folder, program)} not found: build it first")
    threads = max(1, os.cpu_count() - 1)

    print_processor()
    calls = {(side, cpus): [] for side in builds for cpus in cpu_lists}
    scaling = {side: [] for side in builds}
    with tempfile.TemporaryDirectory() as folder:
        table_file = python_ratios.identity_table(os.path.join(build, "bin", "sorvane"), folder)
        for k in range(rounds):
            order = list(builds) if k % 2 == 0 else list(reversed(builds))
            for cpus in cpu_lists:
                for side in order:
                    calls[side, cpus].append(measure_calls(builds[side], cpus, table_file, python))
            if with_scaling:
                for side in order:
                    scaling[side].append(measure_scaling(builds[side], threads))

    rows = []
    for cpus in cpu_lists:
        n = count(cpus)
        several = n > 1
        listed = f"{n} ({cpus})"
        halved = "at most 0.5" if several else "report"
        measures = [
            ("16-byte EncryptAsync(buffer).get(), C++", PROJECTION, halved if several else "at most 1.05",
             "0.3" if several else "-"),
            ("  processor time per call, all threads", PROJECTION + " cpu", "at most 1.5", "-"),
            ("C sorvane_encrypt, 16 B", C_CALL, halved, "-"),
        ]
        if python:
            measures += [("Python encrypt, 16 B", "python blocking", halved, "-"),
                         ("Python await encrypt_async, 16 B", "python awaited", halved if several else "at most 1.05",
                          "-"),
                         ("  processor time per call, all threads", "python awaited cpu", "at most 1.5", "-")]
        for label, name, must, aim in measures:
            old, new = median_of(calls["before", cpus], name), median_of(calls["after", cpus], name)
            rows.append((label, listed, f"{old:.1f} us", f"{new:.1f} us", f"{new / old:.3f}", must, aim,
                         verdict(f"{new / old:.3f}", must)))
    print(f"\nthe 16-byte calls, before ({before}) and after ({build}): medians of {rounds} rounds "
          f"in turn, each pinned with taskset -c to the processors listed:")
    print_table(rows)
    verdicts = [row[-1] for row in rows]
    print(f"  musts: {verdicts.count('pass')} pass, {verdicts.count('FAIL')} FAIL")

    if with_scaling:
        print(f"\n1 MiB on {threads} threads at once against one thread, not pinned (aggregate MB/s; medians of "
              f"{rounds} rounds in turn):")
        for side in builds:
            r = scaling[side]
            for name, label in (("async", "EncryptAsync(1 MiB).get()"), ("core", "Encrypt alone, the core")):
                one, many = median_of(r, f"{name} one"), median_of(r, f"{name} many")
                print(f"  {side:<6}  {label:<26}  {many / one:5.2f} times one thread ({many / one / threads:.2f} N): "
                      f"{many:7.0f} vs {one:6.0f} MB/s, about {median_of(r, f'{name} many busy'):.1f} processors "
                      f"busy")
    print(f"\nload average after: {load_average()}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build/release")
    parser.add_argument("--before", required=True, metavar="BUILD_DIR", help="the build to compare with")
    parser.add_argument("--rounds", type=int, default=5, metavar="K")
    parser.add_argument("--cpus", nargs="+", default=default_cpus(os.cpu_count()), metavar="LIST",
                        help="taskset processor lists to pin the 16-byte calls to")
    parser.add_argument("--no-python", action="store_true", help="leave the Python package's rows out")
    parser.add_argument("--no-scaling", action="store_true", help="leave the rows of 1 MiB at once out")
    args = parser.parse_args()
    report(args.build, args.before, args.rounds, args.cpus, not args.no_python, not args.no_scaling)


if __name__ == "__main__":
    main()
