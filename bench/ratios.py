#!/usr/bin/env python3
"""Runs the benchmarks and prints the ratios of the speed targets.

usage: bench/ratios.py [BUILD_DIR] [--core N] [--repetitions R] [--interleave K]

The single-thread measures run pinned to one core (taskset -c N, default the
last core), the concurrent one on every core. Each figure is the median of R
repetitions of one run of the programs. With --interleave K, only the shapes of
N calls at once against N one after another run, K rounds in turn, and each
ratio is printed as the median and range of its K rounds: on a machine whose
speed drifts, rounds taken in turn compare the shapes at the same moments.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys


def run(program, pattern, repetitions, core):
    command = [program, f"--benchmark_filter={pattern}", "--benchmark_format=json",
               f"--benchmark_repetitions={repetitions}", "--benchmark_report_aggregates_only=true"]
    if core is not None:
        command = ["taskset", "-c", str(core)] + command
    output = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    medians = {}
    for bench in json.loads(output)["benchmarks"]:
        if bench.get("aggregate_name", "median") == "median":
            medians[bench["run_name"]] = bench
    return medians


def seconds(bench):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[bench["time_unit"]]
    return bench["real_time"] * scale


# The four shapes of N at once against N one after another, K rounds in turn.
SHAPES = (("EncryptAsyncMadeBuffers", "EncryptAsync of 1 MiB, buffers made beforehand"),
          ("EncryptAsync", "EncryptAsync of 1 MiB, each from bytes"),
          ("Encrypt", "Encrypt of 1 MiB, the core alone"),
          ("RegisterWork", "register-only work, no memory (the machine)"))


def run_shapes(bench, component, repetitions):
    r = run(component, "BM_EncryptAsync(MadeBuffers)?(Concurrent|Sequential)", repetitions, None)
    r.update(run(bench, "BM_(Encrypt|RegisterWork)(Concurrent|Sequential)", repetitions, None))
    return r


def shape_ratios(r):
    """N and, for each shape, how many times as fast N at once run as N one after another, in N."""
    n = next(int(name.split("/")[1]) for name in r if name.startswith("BM_EncryptConcurrent/"))
    return n, {name: seconds(r[f"BM_{name}Sequential/{n}/real_time"]) /
               seconds(r[f"BM_{name}Concurrent/{n}/real_time"]) / n for name, _ in SHAPES}


def interleave(bench, component, rounds):
    ratios = {name: [] for name, _ in SHAPES}
    for _ in range(rounds):
        n, round_ratios = shape_ratios(run_shapes(bench, component, 1))
        for name, ratio in round_ratios.items():
            ratios[name].append(ratio)
    print(f"{n} at once, waited for, against {n} one after another, in N ({rounds} rounds in turn):")
    for name, label in SHAPES:
        values = ratios[name]
        print(f"  {label:<46}  median {statistics.median(values):.2f}  range {min(values):.2f}-{max(values):.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build/release")
    parser.add_argument("--core", type=int, default=os.cpu_count() - 1)
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--interleave", type=int, default=0, metavar="K")
    args = parser.parse_args()
    bench = os.path.join(args.build, "bench", "sorvane_bench")
    component = os.path.join(args.build, "bench", "sorvane_component_bench")
    for program in (bench, component):
        if not os.access(program, os.X_OK):
            sys.exit(f"ratios.py: {program} not found: build the benchmarks first (cmake --build {args.build})")

    if args.interleave:
        interleave(bench, component, args.interleave)
        return

    fields = dict(line.split(":", 1) for line in subprocess.run(
        ["lscpu"], capture_output=True, text=True).stdout.splitlines() if ":" in line)
    model = " ".join(f"{key.lower()} {fields[key].strip()}" for key in ("CPU family", "Model", "Stepping")
                     if key in fields)
    print(f"processor: {fields.get('Model name', 'unknown').strip()} ({model}), {os.cpu_count()} cores; "
          "load average before: " + " ".join(f"{x:.2f}" for x in os.getloadavg()))

    r = run(bench, "BM_Encrypt(Plain|Portable|Vector|PreviousInPlace)?/[0-9]+$|BM_CryptoppLeaCtr|BM_TwoTableCopies|"
            "BM_RearrangeTable", args.repetitions, args.core)
    r.update(run(component, "BM_EncryptAsync/", args.repetitions, args.core))
    r.update(run(bench, "BM_Encrypt/1048576/real_time/threads", args.repetitions, None))
    r.update(run_shapes(bench, component, args.repetitions))
    t = {name: seconds(b) for name, b in r.items()}

    def mbps(name):
        return r[name]["bytes_per_second"] / 1e6

    n, shapes = shape_ratios(r)
    made, copied = shapes["EncryptAsyncMadeBuffers"], shapes["EncryptAsync"]
    rows = [
        ("Encrypt 1 MiB against Crypto++ CTR_Mode<LEA>", mbps("BM_Encrypt/1048576") / mbps("BM_CryptoppLeaCtr/1048576"),
         "0.12", "0.18", f"{mbps('BM_Encrypt/1048576'):.1f} vs {mbps('BM_CryptoppLeaCtr/1048576'):.0f} MB/s"),
        ("Encrypt 1 MiB, vector path against the plain in-place path",
         mbps("BM_EncryptVector/1048576") / mbps("BM_EncryptPlain/1048576"), "6", "9",
         f"{mbps('BM_EncryptVector/1048576'):.1f} vs {mbps('BM_EncryptPlain/1048576'):.2f} MB/s"),
        ("Encrypt 4 KiB against Crypto++", mbps("BM_Encrypt/4096") / mbps("BM_CryptoppLeaCtr/4096"), "0.06", "0.10",
         f"{mbps('BM_Encrypt/4096'):.1f} vs {mbps('BM_CryptoppLeaCtr/4096'):.0f} MB/s"),
        ("portable path 1 MiB against the previous in-place path",
         mbps("BM_EncryptPortable/1048576") / mbps("BM_EncryptPreviousInPlace/1048576"), "1.4", "1.6",
         f"{mbps('BM_EncryptPortable/1048576'):.1f} vs {mbps('BM_EncryptPreviousInPlace/1048576'):.1f} MB/s"),
        ("Encrypt 16 B against two copies of the kept table", t["BM_Encrypt/16"] / t["BM_TwoTableCopies"],
         "at most 2", "1.5", f"{t['BM_Encrypt/16'] * 1e6:.1f} vs {t['BM_TwoTableCopies'] * 1e6:.1f} us"),
        ("EncryptAsync 1 MiB end to end against Encrypt alone",
         t["BM_EncryptAsync/1048576/real_time"] / t["BM_Encrypt/1048576"], "at most 1.15", "1.05",
         f"{t['BM_EncryptAsync/1048576/real_time'] * 1e3:.2f} vs {t['BM_Encrypt/1048576'] * 1e3:.2f} ms"),
        (f"{n} concurrent EncryptAsync of 1 MiB against {n} one after another (in N)", made,
         "0.65", "0.85", f"{made * n:.2f} times as fast, N = {n}, buffers made beforehand"),
        ("  the same, each call from bytes (copied into a new buffer, released after)", copied,
         "0.65", "0.85", f"{copied * n:.2f} times as fast"),
    ]
    width = max(len(row[0]) for row in rows)
    print(f"{'measure':<{width}}  {'ratio':>6}  {'must':>12}  {'aim':>5}  figures")
    for name, ratio, must, aim, figures in rows:
        print(f"{name:<{width}}  {ratio:6.3f}  {must:>12}  {aim:>5}  {figures}")

    print(f"\n{n} at once, waited for, against {n} one after another, in N:")
    for name, label in SHAPES:
        print(f"  {label:<46}  {shapes[name]:.2f}")
    threads = next((name for name in r if name.startswith("BM_Encrypt/1048576/real_time/threads:")), None)
    if threads:
        k = int(threads.rsplit(":", 1)[1])
        scaling = mbps(threads) / mbps("BM_Encrypt/1048576")
        print(f"the core alone, Encrypt 1 MiB on {k} threads without pause: {scaling:.2f} times one thread's "
              f"throughput ({scaling / k:.2f} N)")
    print("\nvector against portable path, whole Encrypt steps (break-even):")
    for length in (16, 1024, 2048, 3072, 4096, 6144, 8192, 12288, 16384, 24576):
        v, p = t[f"BM_EncryptVector/{length}"], t[f"BM_EncryptPortable/{length}"]
        print(f"  {length:5d} B: vector {v * 1e6:8.1f} us, portable {p * 1e6:8.1f} us, vector/portable {v / p:5.2f}")
    print(f"  rearranging the table: {t['BM_RearrangeTable/0'] * 1e6:.1f} us, with the compact steps "
          f"(messages of 16 KiB and more) {t['BM_RearrangeTable/1'] * 1e6:.1f} us")
    print("load average after: " + " ".join(f"{x:.2f}" for x in os.getloadavg()))


if __name__ == "__main__":
    main()
