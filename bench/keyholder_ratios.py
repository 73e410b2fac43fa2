#!/usr/bin/env python3
"""The speed targets of the key holder's library and of `sorvane decrypt`.

usage: bench/keyholder_ratios.py [BUILD_DIR] [--core N] [--repetitions R] [--runs K] [--megabytes M]

Pinned to one core (taskset -c N, default the last), with the processor and
the load average printed beside the figures:

- library decrypt of 1 MiB of bytes (DecryptBytes into the caller's buffer)
  against Crypto++ CTR_Mode<LEA> on the same core, in one run of
  bench/sorvane_keyholder_bench, on the widest path and again with
  SORVANE_CIPHER_PATH=avx2 (medians of R repetitions);
- `sorvane decrypt` of M MiB of Base64 text (default 512) to a file, by
  counter and by table, against one program of Crypto++ CTR and a plain
  scalar Base64 decoder doing the same reading and writing
  (BM_CryptoppCtrScalarBase64File), K runs of each in turn (default 5): the
  median of the K ratios of wall times, and the command's largest peak
  resident size (GNU time's);
- `sorvane verify` of a maker table, wall time, with the component and without.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

from ratios import load_average, print_processor, print_rows, run, seconds

COUNTER = "000102030405060708090a0b0c0d0e0f"


def timed(command, core, folder):
    """Wall seconds and peak resident bytes of one run of `command`, which must succeed. The peak is GNU
    time's: a child forked from this interpreter would count the interpreter's pages in its peak."""
    start = time.perf_counter()
    done = subprocess.run(["taskset", "-c", str(core), "/usr/bin/time", "-f", "%M"] + command, cwd=folder,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"keyholder_ratios.py: {' '.join(command)} failed: {done.stderr}")
    return wall, int(done.stderr.strip().splitlines()[-1]) * 1024


def library_rows(bench, core, repetitions):
    def mbps(r, name):
        return r[name]["bytes_per_second"] / 1e6

    rows = []
    for label, environment, must, aim in (("widest path", {}, "at least 5", "10"),
                                          ("forced AVX2 path", {"SORVANE_CIPHER_PATH": "avx2"}, "at least 2", "4")):
        saved = {k: os.environ.get(k) for k in environment}
        os.environ.update(environment)
        try:
            r = run(bench, "BM_KeyHolderDecryptBytes/1048576|BM_CryptoppLeaCtr/1048576", repetitions, core)
        finally:
            for k, v in saved.items():
                if v is None:
                    os.environ.pop(k, None)
                else:
                    os.environ[k] = v
        ours, theirs = "BM_KeyHolderDecryptBytes/1048576", "BM_CryptoppLeaCtr/1048576"
        path = r[ours].get("label", "?")
        ratio = mbps(r, ours) / mbps(r, theirs)
        rows.append((f"library decrypt of 1 MiB against Crypto++ CTR_Mode<LEA>, {label} ({path})", f"{ratio:6.2f}",
                     must, aim, f"{mbps(r, ours):.0f} vs {mbps(r, theirs):.0f} MB/s"))
    return rows


def command_rows(build, sorvane, bench, core, runs, megabytes):
    with tempfile.TemporaryDirectory(prefix="sorvane-keyholder-", dir=os.path.abspath(build)) as folder:
        def path(name):
            return os.path.join(folder, name)

        with open(path("key.hex"), "w") as key:
            key.write("0f1e2d3c4b5a69788796a5b4c3d2e1f0\n")
        os.chmod(path("key.hex"), 0o600)
        subprocess.run([sorvane, "make-table", "--key-file", "key.hex", "--counter", COUNTER, "--out", "table.bin"],
                       cwd=folder, check=True, capture_output=True)
        size = (megabytes << 20) // 4 * 3
        with open(path("data.bin"), "wb") as data:
            for _ in range(0, size, 1 << 24):
                data.write(os.urandom(min(1 << 24, size - data.tell())))
        subprocess.run([sorvane, "encrypt", "--table", "table.bin", "--in", "data.bin", "--out", "data.b64"],
                       cwd=folder, check=True, capture_output=True)
        os.unlink(path("data.bin"))
        by_counter = [sorvane, "decrypt", "--key-file", "key.hex", "--counter", COUNTER, "--in", "data.b64",
                      "--out", "back.bin"]
        by_table = [sorvane, "decrypt", "--key-file", "key.hex", "--table", "table.bin", "--in", "data.b64",
                    "--out", "back.bin"]
        os.environ["SORVANE_BENCH_BASE64_FILE"] = path("data.b64")
        counter_ratios, table_ratios, walls, tables, bases, peaks = [], [], [], [], [], []
        for _ in range(runs):
            base = seconds(run(bench, "BM_CryptoppCtrScalarBase64File", 1, core)[
                "BM_CryptoppCtrScalarBase64File/iterations:1/real_time"])
            wall, peak = timed(by_counter, core, folder)
            table_wall, table_peak = timed(by_table, core, folder)
            bases.append(base)
            walls.append(wall)
            tables.append(table_wall)
            peaks += [peak, table_peak]
            counter_ratios.append(wall / base)
            table_ratios.append(table_wall / base)
        verify = [timed([sorvane, "verify", "--key-file", "key.hex", "--table", "table.bin"], core, folder)[0]
                  for _ in range(runs)]
        alone = [timed([sorvane, "verify", "--key-file", "key.hex", "--table", "table.bin", "--no-component"], core,
                       folder)[0] for _ in range(runs)]
    ratio, low, high = statistics.median(counter_ratios), min(counter_ratios), max(counter_ratios)
    t_ratio = statistics.median(table_ratios)
    peak = max(peaks) / 2**20
    med = statistics.median
    return [
        (f"sorvane decrypt of {megabytes} MiB of Base64 to a file, by counter, against Crypto++ CTR and a scalar "
         f"Base64 decoder", f"{ratio:6.3f}", "at most 0.7", "0.4",
         f"{med(walls) * 1e3:.0f} vs {med(bases) * 1e3:.0f} ms (ratios {low:.3f}-{high:.3f} over {runs} runs in "
         f"turn)"),
        ("  the same by table (the key checked against it first)", f"{t_ratio:6.3f}", "at most 0.7", "0.4",
         f"{med(tables) * 1e3:.0f} ms"),
        ("peak memory of that sorvane decrypt, in MiB", f"{peak:6.1f}", "at most 64", "-",
         f"the largest of {2 * runs} runs"),
        ("sorvane verify of a maker table, the component checked too", f"{med(verify) * 1e3:6.1f}", "report", "-",
         f"ms wall (runs {min(verify) * 1e3:.1f}-{max(verify) * 1e3:.1f}); --no-component {med(alone) * 1e3:.1f} ms"),
    ]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build/release")
    parser.add_argument("--core", type=int, default=os.cpu_count() - 1)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--megabytes", type=int, default=512)
    args = parser.parse_args()
    bench = os.path.join(args.build, "bench", "sorvane_keyholder_bench")
    sorvane = os.path.abspath(os.path.join(args.build, "bin", "sorvane"))
    for program in (bench, sorvane):
        if not os.access(program, os.X_OK):
            sys.exit(f"keyholder_ratios.py: {program} not found: build it first (cmake --build {args.build})")
    print_processor(args.core)
    print_table(args.build, args.core, args.repetitions, args.runs, args.megabytes)


def print_table(build, core, repetitions, runs, megabytes=512):
    bench = os.path.join(build, "bench", "sorvane_keyholder_bench")
    sorvane = os.path.abspath(os.path.join(build, "bin", "sorvane"))
    rows = library_rows(bench, core, repetitions)
    rows += command_rows(build, sorvane, bench, core, runs, megabytes)
    print_rows(rows, 6, 4)
    print(f"load average after: {load_average()}")


if __name__ == "__main__":
    main()
