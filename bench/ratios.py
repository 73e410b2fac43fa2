#!/usr/bin/env python3
"""Runs the benchmarks and prints the ratios of the speed targets.

usage: bench/ratios.py [BUILD_DIR] [--core N] [--repetitions R] [--rounds K] [--interleave K]
                       [--previous-16b US] [--previous-faults N] [--end-to-end] [--before BUILD_DIR]

The single-thread measures run pinned to one core (taskset -c N, default the
last core), the concurrent one on every core. Rows of a cipher path the
processor lacks (AVX-512 VBMI, AVX2) are absent, and the output says so.
EncryptAsync through the component and Encrypt alone run K rounds in turn
(--rounds, default 5) for the end-to-end ratio. Each figure is the median of R
repetitions of one run of the programs. With --interleave K, only the shapes of
N calls at once against N one after another run, K rounds in turn, and each
ratio is printed as the median and range of its K rounds: on a machine whose
speed drifts, rounds taken in turn compare the shapes at the same moments.

The "end to end" table compares what a user waits for with one base, measured
once: EncryptAsync(1 MiB buffer made beforehand).get() through the C++
projection (BM_ProjectionEncrypt/1048576), pinned. The projection's and the C
interface's rows come from the same run of that program, its benchmarks'
repetitions interleaved at random; the rows of bench/command_ratios.py and
bench/python_ratios.py, where they exist, are measured by their own rows()
against that base. With --end-to-end, only this table is printed.

With --before BUILD_DIR, only the latency of short calls is measured, this
build's and that one's in K rounds in turn (--rounds), on one processor, two
and five (bench/latency_ratios.py, which says more).
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys


def benchmarks(program, pattern, repetitions, core, extra=()):
    """The JSON entries of one run of the Google Benchmark `program`, pinned to `core` unless it is None."""
    command = [program, f"--benchmark_filter={pattern}", "--benchmark_format=json",
               f"--benchmark_repetitions={repetitions}", *extra]
    if core is not None:
        command = ["taskset", "-c", str(core)] + command
    return json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)["benchmarks"]


def run(program, pattern, repetitions, core):
    medians = {}
    for bench in benchmarks(program, pattern, repetitions, core, ("--benchmark_report_aggregates_only=true",)):
        # A benchmark of a path the processor lacks reports an error and no figures.
        if bench.get("aggregate_name", "median") == "median" and not bench.get("error_occurred"):
            medians[bench["run_name"]] = bench
    return medians


def seconds(bench):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[bench["time_unit"]]
    return bench["real_time"] * scale


# The base of the end-to-end rows: EncryptAsync(1 MiB buffer made beforehand).get() through the projection.
BASE = "BM_ProjectionEncrypt/1048576/real_time"


def measure_base(overhead, core, repetitions=3):
    """The base's median of `repetitions` in sorvane_call_overhead_bench `overhead`, in seconds."""
    return seconds(run(overhead, "BM_ProjectionEncrypt/1048576", repetitions, core)[BASE])


def source_of(build):
    """The source tree a CMake build directory was configured from."""
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith("CMAKE_HOME_DIRECTORY:"):
                return line.split("=", 1)[1].strip()
    sys.exit(f"{os.path.basename(sys.argv[0])}: {build} is no CMake build directory")


def load_average():
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


def verdict(ratio_text, must):
    """"pass" or "FAIL" for a ratio against a must written "at least X" or "at most X"; "" for a row that is
    only reported, or that has no figure."""
    bound = re.fullmatch(r"(at least|at most) ([0-9.]+)", must.strip())
    try:
        ratio = float(ratio_text)
    except ValueError:
        return ""
    if not bound:
        return ""
    limit = float(bound.group(2))
    return "pass" if (ratio >= limit if bound.group(1) == "at least" else ratio <= limit) else "FAIL"


def print_rows(rows, must_width, aim_width, indent=""):
    """Prints (name, ratio_text, must, aim, figures_text) rows under a heading, each with its verdict against
    its must, and then how many musts passed."""
    width = max(len(line[0]) for line in rows)
    must_width = max([must_width] + [len(line[2]) for line in rows])
    print(f"{indent}{'measure':<{width}}  {'ratio':>6}  {'must':>{must_width}}  {'':4}  {'aim':>{aim_width}}  figures")
    verdicts = []
    for name, ratio, must, aim, figures in rows:
        verdicts.append(verdict(ratio, must))
        print(f"{indent}{name:<{width}}  {ratio:>6}  {must:>{must_width}}  {verdicts[-1]:4}  {aim:>{aim_width}}  "
              f"{figures}")
    print(f"{indent}musts: {verdicts.count('pass')} pass, {verdicts.count('FAIL')} FAIL")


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


def end_to_end(bench, component, core, rounds):
    """EncryptAsync of 1 MiB through the component and Encrypt alone, pinned, `rounds` rounds in turn: the
    median of the rounds' ratios, their range, and the medians of both times."""
    asynchronous, alone = [], []
    for _ in range(rounds):
        alone.append(seconds(run(bench, "BM_Encrypt/1048576$", 1, core)["BM_Encrypt/1048576"]))
        asynchronous.append(seconds(run(component, "BM_EncryptAsync/1048576", 1, core)[
            "BM_EncryptAsync/1048576/real_time"]))
    ratios = [a / e for a, e in zip(asynchronous, alone)]
    return statistics.median(ratios), min(ratios), max(ratios), statistics.median(asynchronous), statistics.median(alone)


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
    parser.add_argument("--rounds", type=int, default=5, metavar="K",
                        help="rounds in turn of EncryptAsync and Encrypt alone for the end-to-end ratio")
    parser.add_argument("--previous-16b", type=float, default=0, metavar="US",
                        help="an earlier figure of Encrypt 16 B in microseconds, to compare this run's with")
    parser.add_argument("--previous-faults", type=float, default=0, metavar="N",
                        help="an earlier figure of minor page faults per EncryptAsync of 16 MiB, to compare with")
    parser.add_argument("--end-to-end", action="store_true", help="print the end-to-end table only")
    parser.add_argument("--before", metavar="BUILD_DIR",
                        help="measure only the latency of short calls, against this earlier build")
    args = parser.parse_args()
    if args.before:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import latency_ratios
        latency_ratios.report(args.build, args.before, args.rounds)
        return
    bench = os.path.join(args.build, "bench", "sorvane_bench")
    component = os.path.join(args.build, "bench", "sorvane_component_bench")
    for program in (bench, component):
        if not os.access(program, os.X_OK):
            sys.exit(f"ratios.py: {program} not found: build the benchmarks first (cmake --build {args.build})")

    if args.interleave:
        interleave(bench, component, args.interleave)
        return

    print_processor()
    if args.end_to_end:
        print_end_to_end(args, bench)
        return
    main_table(args, bench, component)
    print()
    print_end_to_end(args, bench)
    print()
    print_keyholder(args)


def print_processor(core=None):
    fields = dict(line.split(":", 1) for line in subprocess.run(
        ["lscpu"], capture_output=True, text=True).stdout.splitlines() if ":" in line)
    model = " ".join(f"{key.lower()} {fields[key].strip()}" for key in ("CPU family", "Model", "Stepping")
                     if key in fields)
    flags = set(fields.get("Flags", "").split())
    extensions = ", ".join(f"{name} {'yes' if all(f in flags for f in need) else 'no'}" for name, need in
                           (("AVX2", ("avx2",)), ("AVX-512 VBMI", ("avx512f", "avx512bw", "avx512vbmi"))))
    pinned = f", pinned to core {core}" if core is not None else ""
    print(f"processor: {fields.get('Model name', 'unknown').strip()} ({model}), {os.cpu_count()} cores, "
          f"{extensions}{pinned}; load average before: {load_average()}")


def main_table(args, bench, component):
    r = run(bench, "BM_Encrypt(Plain|Portable|Vector|Avx512)?/[0-9]+$|BM_CryptoppLeaCtr|"
            "BM_TwoTableCopies|BM_RearrangeTable", args.repetitions, args.core)
    ends = end_to_end(bench, component, args.core, args.rounds)
    r.update(run(bench, "BM_Encrypt/1048576/real_time/threads", args.repetitions, None))
    r.update(run_shapes(bench, component, args.repetitions))
    t = {name: seconds(b) for name, b in r.items()}

    def mbps(name):
        return r[name]["bytes_per_second"] / 1e6

    # Rows of a path the processor lacks are absent; their ratios say so.
    absent = [f"{label} path" for label, path in PATHS if f"BM_Encrypt{path}/1048576" not in r]

    def row(name, needs, ratio, must, aim, figures):
        if all(need in r for need in needs):
            return name, f"{ratio():6.3f}", must, aim, figures()
        return name, "absent", must, aim, "no rows: " + ", ".join(n for n in needs if n not in r)

    n, shapes = shape_ratios(r)
    made, copied = shapes["EncryptAsyncMadeBuffers"], shapes["EncryptAsync"]
    e1m, c1m, e4k, c4k = "BM_Encrypt/1048576", "BM_CryptoppLeaCtr/1048576", "BM_Encrypt/4096", "BM_CryptoppLeaCtr/4096"
    w1m, v1m, p1m = "BM_EncryptAvx512/1048576", "BM_EncryptVector/1048576", "BM_EncryptPlain/1048576"
    rows = [
        row("Encrypt 1 MiB against Crypto++ CTR_Mode<LEA>", (e1m, c1m), lambda: mbps(e1m) / mbps(c1m), "at least 0.12", "0.18",
            lambda: f"{mbps(e1m):.1f} vs {mbps(c1m):.0f} MB/s"),
        row("Encrypt 1 MiB, AVX-512 path against the AVX2 path", (w1m, v1m), lambda: mbps(w1m) / mbps(v1m), "-", "-",
            lambda: f"{mbps(w1m):.1f} vs {mbps(v1m):.1f} MB/s"),
        row("Encrypt 1 MiB, AVX2 path against the plain in-place path", (v1m, p1m), lambda: mbps(v1m) / mbps(p1m),
            "at least 6", "9", lambda: f"{mbps(v1m):.1f} vs {mbps(p1m):.2f} MB/s"),
        row("Encrypt 4 KiB against Crypto++", (e4k, c4k), lambda: mbps(e4k) / mbps(c4k), "at least 0.06", "0.10",
            lambda: f"{mbps(e4k):.1f} vs {mbps(c4k):.0f} MB/s"),
        row("Encrypt 16 B against two copies of the kept table", ("BM_Encrypt/16", "BM_TwoTableCopies"),
            lambda: t["BM_Encrypt/16"] / t["BM_TwoTableCopies"], "at most 2", "1.5",
            lambda: f"{t['BM_Encrypt/16'] * 1e6:.1f} vs {t['BM_TwoTableCopies'] * 1e6:.1f} us"),
    ]
    if args.previous_16b:
        rows.append(row("Encrypt 16 B against the previous figure", ("BM_Encrypt/16",),
                        lambda: t["BM_Encrypt/16"] * 1e6 / args.previous_16b, "-", "-",
                        lambda: f"{t['BM_Encrypt/16'] * 1e6:.2f} vs {args.previous_16b:.2f} us"))
    rows += [
        ("EncryptAsync 1 MiB end to end against Encrypt alone", f"{ends[0]:6.3f}", "at most 1.15", "1.05",
         f"{ends[3] * 1e3:.2f} vs {ends[4] * 1e3:.2f} ms, medians of {args.rounds} rounds in turn "
         f"(ratios {ends[1]:.2f}-{ends[2]:.2f})"),
        (f"{n} concurrent EncryptAsync of 1 MiB against {n} one after another (in N)", f"{made:6.3f}",
         "at least 0.65", "0.85", f"{made * n:.2f} times as fast, N = {n}, buffers made beforehand"),
        ("  the same, each call from bytes (copied into a new buffer, released after)", f"{copied:6.3f}",
         "at least 0.65", "0.85", f"{copied * n:.2f} times as fast"),
    ]
    print_rows(rows, 13, 5)
    for path in absent:
        print(f"the {path} has no rows: this processor (or this build) lacks it")

    print(f"\n{n} at once, waited for, against {n} one after another, in N:")
    for name, label in SHAPES:
        print(f"  {label:<46}  {shapes[name]:.2f}")
    threaded = [name for name in r if name.startswith("BM_Encrypt/1048576/real_time/threads:")]
    threads = max(threaded, key=lambda name: int(name.rsplit(":", 1)[1]), default=None)  # every processor
    if threads:
        k = int(threads.rsplit(":", 1)[1])
        scaling = mbps(threads) / mbps("BM_Encrypt/1048576")
        print(f"the core alone, Encrypt 1 MiB on {k} threads without pause: {scaling:.2f} times one thread's "
              f"throughput ({scaling / k:.2f} N)")
    print_break_even(t)
    print(f"load average after: {load_average()}")


# The base and the rows of the projection and the C interface, one run of the program.
OVERHEAD = (BASE, "BM_ProjectionEncryptToUtf8/1048576/real_time",
            "BM_CInterfaceEncrypt/1048576/real_time", "BM_ProjectionEncrypt/16777216/real_time")


def run_paired(program, pattern, repetitions, core):
    """The medians, as run() gives them, and each benchmark's time in every repetition, the repetitions'
    benchmarks run in a random order round by round, so that the i-th times of two benchmarks are close in time."""
    medians, times = {}, {}
    for bench in benchmarks(program, pattern, repetitions, core,
                            ("--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.3")):
        if bench.get("error_occurred"):
            continue
        if bench["run_type"] == "aggregate" and bench.get("aggregate_name") == "median":
            medians[bench["run_name"]] = bench
        elif bench["run_type"] == "iteration":
            times.setdefault(bench["run_name"], {})[bench.get("repetition_index", 0)] = seconds(bench)
    return medians, {name: [by_index[i] for i in sorted(by_index)] for name, by_index in times.items()}


def other_rows(module_name, build, base, core):
    """The rows of a sibling module's rows(), or a note why there are none."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    try:
        module = __import__(module_name)
    except ImportError as error:
        return [], f"bench/{module_name}.py: not present ({error})"
    try:
        return list(module.rows(build, base, core)), None
    except (Exception, SystemExit) as error:  # a failing module leaves the other rows standing
        return [], f"bench/{module_name}.py: rows() failed: {type(error).__name__}: {error}"


def print_end_to_end(args, bench):
    overhead = os.path.join(args.build, "bench", "interfaces", "sorvane_call_overhead_bench")
    runtime = os.path.join(args.build, "bench", "ombrel_runtime_bench")
    for program in (overhead, runtime):
        if not os.access(program, os.X_OK):
            print(f"end to end: {program} not found: build it first")
            return
    print("end to end, against the base EncryptAsync(1 MiB buffer made beforehand).get() "
          f"(pinned to core {args.core}; load average before: {load_average()}):")
    repetitions = max(args.repetitions, 9)
    r, paired = run_paired(overhead, "BM_(ProjectionEncrypt|ProjectionEncryptToUtf8|CInterfaceEncrypt)/"
                           "(1048576|16777216)/", repetitions, args.core)
    r.update(run(runtime, "BM_(EncodeToBase64String|DataWriterBuffer|TextToString|TextMemcpy|TextToHString)/",
                 repetitions, args.core))
    r.update(run(bench, "BM_Encrypt/1048576$", repetitions, args.core))
    missing = [name for name in OVERHEAD if name not in r]
    if missing:
        print("  no base: missing " + ", ".join(missing))
        return
    t = {name: seconds(b) for name, b in r.items()}
    base, utf8, c_text, large = (t[name] for name in OVERHEAD)
    alone, base64 = t["BM_Encrypt/1048576"], t["BM_EncodeToBase64String/1048576"]
    writer, to_string, copy = t["BM_DataWriterBuffer/1048576"], t["BM_TextToString/1048576"], t["BM_TextMemcpy/1048576"]
    faults = r[OVERHEAD[3]].get("minor_faults", 0)
    us = 1e6
    rest = base - alone - base64 - writer
    def against_base(name):
        ratios = [row / base_i for row, base_i in zip(paired[name], paired[OVERHEAD[0]])]
        return statistics.median(ratios), min(ratios), max(ratios)

    utf8_ratio, c_ratio = against_base(OVERHEAD[1]), against_base(OVERHEAD[2])
    rows = [
        ("EncryptAsync 1 MiB then to_string, against the base", f"{utf8_ratio[0]:6.3f}", "at most 1.1", "1.03",
         f"{utf8 * 1e3:.3f} vs {base * 1e3:.3f} ms (repetitions {utf8_ratio[1]:.3f}-{utf8_ratio[2]:.3f})"),
        ("C interface sorvane_encrypt 1 MiB (UTF-8 text), against the base", f"{c_ratio[0]:6.3f}", "at most 1.1",
         "1.03",
         f"{c_text * 1e3:.3f} vs {base * 1e3:.3f} ms (repetitions {c_ratio[1]:.3f}-{c_ratio[2]:.3f})"),
        ("the base against Encrypt alone of 1 MiB", f"{base / alone:6.3f}", "report", "-",
         f"{base * 1e3:.3f} vs {alone * 1e3:.3f} ms: Base64 {base64 * us:.0f} us, the writer's copy {writer * us:.0f} us, "
         f"the rest (the copy into a byte vector, the kept table's, hand-offs, wipes) " +
         (f"{rest * us:.0f} us" if rest >= 0 else
          f"too small to tell: the parts, each measured apart, sum to {-rest * us:.0f} us more than the base")),
        ("to_string of 1.4 M ASCII UTF-16 units, memcpy of their bytes against it", f"{copy / to_string:6.3f}",
         "at least 0.25", "0.5", f"{to_string * us:.1f} vs memcpy {copy * us:.1f} us; to_hstring of the UTF-8 back "
         f"{t['BM_TextToHString/1048576'] * us:.1f} us"),
        ("minor page faults of one EncryptAsync of 16 MiB" + (", against the earlier figure" if args.previous_faults
                                                             else ""),
         f"{faults / args.previous_faults:6.3f}" if args.previous_faults else "     -",
         "at most 0.1" if args.previous_faults else "a tenth", "-",
         f"{faults:.0f} per call" + (f" vs {args.previous_faults:.0f}" if args.previous_faults else "") +
         f" ({large * 1e3:.1f} ms per call)"),
    ]
    notes = []
    for module_name in ("command_ratios", "python_ratios"):
        found, note = other_rows(module_name, args.build, base, args.core)
        rows += found
        if note:
            notes.append(note)
    print_rows(rows, 7, 5, "  ")
    for note in notes:
        print(f"  {note}")
    print(f"  medians of {repetitions} repetitions, the projection's and the C interface's ratios the medians of "
          f"each repetition's against the base's in the same round; load average after: {load_average()}")


def print_keyholder(args):
    """The key holder's targets (bench/keyholder_ratios.py), pinned to the same core."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import keyholder_ratios
    print(f"the key holder's library and sorvane decrypt (pinned to core {args.core}; load average before: "
          f"{load_average()}):")
    keyholder_ratios.print_table(args.build, args.core, args.repetitions, args.rounds)


# The named paths of the benchmarks, narrowest last: (label, benchmark name part).
PATHS = (("AVX-512", "Avx512"), ("AVX2", "Vector"), ("portable", "Portable"))


def break_even(t, path, others, lengths):
    """The shortest measured length from which `path` beats every one of `others` at every longer measured
    length too, and the longest length it loses at, or None when it never wins that way."""
    wins = [all(t[f"BM_Encrypt{path}/{n}"] < t[f"BM_Encrypt{o}/{n}"] for o in others) for n in lengths]
    for k in range(len(lengths)):
        if all(wins[k:]):
            return lengths[k], lengths[k - 1] if k else None
    return None


def print_break_even(t):
    present = [(label, path) for label, path in PATHS
               if any(name.startswith(f"BM_Encrypt{path}/") for name in t)]
    lengths = sorted({int(name.split("/")[1]) for name in t if name.startswith("BM_EncryptPortable/")})
    lengths = [n for n in lengths if all(f"BM_Encrypt{path}/{n}" in t for _, path in present)]
    if not lengths:
        return
    labels = [label for label, _ in present]
    print("\nthe paths through Encrypt's whole steps, in us, and each vector path against the faster of the "
          "narrower ones (break-even):")
    print("  length  " + "".join(f"{label:>10}" for label in labels) +
          "".join(f"  {label + '/best':>14}" for label in labels[:-1]))
    for n in lengths:
        times = [t[f"BM_Encrypt{path}/{n}"] for _, path in present]
        ratios = [times[k] / min(times[k + 1:]) for k in range(len(times) - 1)]
        print(f"  {n:6d}  " + "".join(f"{x * 1e6:10.1f}" for x in times) + "".join(f"  {x:14.2f}" for x in ratios))
    for k, (label, path) in enumerate(present[:-1]):
        narrower = [p for _, p in present[k + 1:]]
        found = break_even(t, path, narrower, lengths)
        narrower_labels = [l for l, _ in present[k + 1:]]
        against = " and ".join(narrower_labels) + (" paths" if len(narrower_labels) > 1 else " path")
        if found is None:
            print(f"  the {label} path does not stay ahead of the {against} up to {lengths[-1]} B")
        else:
            wins, loses = found
            print(f"  the {label} path is ahead of the {against} from {wins} B on" +
                  (f" (behind at {loses} B)" if loses else " (at every length measured)"))
    for label, _ in PATHS:
        if label not in labels:
            print(f"  no {label} path on this processor: its rows are absent")
    if "BM_RearrangeTableWide" in t:
        print(f"  rearranging the table for the AVX-512 path: {t['BM_RearrangeTableWide'] * 1e6:.1f} us")
    if "BM_RearrangeTable/0" in t:
        print(f"  rearranging the table for the AVX2 path: {t['BM_RearrangeTable/0'] * 1e6:.1f} us, with the compact "
              f"steps (messages of 16 KiB and more) {t['BM_RearrangeTable/1'] * 1e6:.1f} us")


if __name__ == "__main__":
    main()
