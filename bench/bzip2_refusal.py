#!/usr/bin/env python3
"""The refusal of damaged bzip2 files full of false block magics against
libbz2 decoding a sound file of the same size, in one run of this script:

- "refuse 1 MiB", "refuse 3 MiB": the download decoder (decodeArchive, on
  every CPU the script may use) on "BZh9" and 16,384 or 49,152 block magics
  (0x314159265359), each followed by 58 random bytes;
- "refuse 3 MiB, 1 CPU": the same on one CPU;
- "sound 3 MiB": the download decoder on a sound .bz2 of 3 MiB (base64
  text, which compresses as source code does);
- the baseline: `bzip2 -dc` of that sound file to /dev/null on one CPU.

Every case is a whole process, timed from its start to its end. They run
interleaved, round by round (which one goes first rotates); prints the
median time of each case and the median, min and max of its per-round
ratio to the baseline. RUNS rounds (default 7). BEFORE=PROGRAM adds
another build's bench-bzip2-decode (the one before a change) on the 1 MiB
file. Run with the project built: bench/bzip2_refusal.py
"""
import base64
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DECODE = os.path.join(ROOT, "build/bin/bench-bzip2-decode")
RUNS = int(os.environ.get("RUNS", "7"))
MAGIC = bytes.fromhex("314159265359")


def timed(cmd, expect_end):
    t = time.monotonic()
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    elapsed = time.monotonic() - t
    if expect_end is not None and r.stdout.split()[1:2] != [str(expect_end).encode()]:
        raise SystemExit("%s ended otherwise: %s" % (cmd, r.stdout))
    return elapsed


def main():
    if not os.path.exists(DECODE):
        raise SystemExit("build the project first (%s)" % DECODE)
    one_cpu = ["taskset", "-c", str(min(os.sched_getaffinity(0)))]
    d = tempfile.mkdtemp(prefix="drovel-bench-")
    files = {}
    for name, n in (("false1", 16384), ("false3", 49152)):
        files[name] = os.path.join(d, name)
        with open(files[name], "wb") as f:
            f.write(b"BZh9" + b"".join(MAGIC + os.urandom(58) for _ in range(n)))
    sound = os.path.join(d, "sound")
    with open(sound, "wb") as f:
        f.write(base64.encodebytes(os.urandom(3 << 20)))
    subprocess.run(["bzip2", "-9", sound], check=True)
    sound += ".bz2"
    print("files: %s" % ", ".join("%s %d bytes" % (os.path.basename(p), os.path.getsize(p))
                                  for p in list(files.values()) + [sound]))
    damaged, end = 2, 0  # DecodeEnd's numbers
    cases = [
        ("bzip2 -dc, 1 CPU (baseline)", lambda: timed(one_cpu + ["bzip2", "-dc", sound], None)),
        ("refuse 1 MiB", lambda: timed([DECODE, files["false1"]], damaged)),
        ("refuse 3 MiB", lambda: timed([DECODE, files["false3"]], damaged)),
        ("refuse 3 MiB, 1 CPU", lambda: timed(one_cpu + [DECODE, files["false3"]], damaged)),
        ("sound 3 MiB", lambda: timed([DECODE, sound], end)),
    ]
    if os.environ.get("BEFORE"):
        before = os.environ["BEFORE"]
        cases.append(("refuse 1 MiB, BEFORE", lambda: timed([before, files["false1"]], damaged)))
    times = {name: [] for name, _ in cases}
    for r in range(RUNS):
        order = cases[r % len(cases):] + cases[:r % len(cases)]
        for name, fn in order:
            times[name].append(fn())
    base = times[cases[0][0]]
    print("%-30s %10s %10s %10s %10s" % ("case", "median s", "ratio", "min", "max"))
    for name, _ in cases:
        ratios = [t / b for t, b in zip(times[name], base)]
        print("%-30s %10.4f %10.3f %10.3f %10.3f" % (name, statistics.median(times[name]), statistics.median(ratios),
                                                   min(ratios), max(ratios)))
    subprocess.run(["rm", "-rf", d])


if __name__ == "__main__":
    sys.exit(main())
