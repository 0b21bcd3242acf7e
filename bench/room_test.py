#!/usr/bin/env python3
"""The room test of compressed downloads: for an archive that expands to
200 MB, in each compression, the time of the size reader against the time
of the whole unpack (`tar xf` into a tmpfs), and, beside it, the time of one
bare decompression (the compressor's own -dc to /dev/null) against the same
unpack. The three run interleaved, round by round, from the same state (the
archive in the page cache, a fresh empty directory). Prints the medians,
the median, min and max of the per-round ratios, and the size reader's peak
memory. The reader decompresses nothing: goal at most 0.01 for every
kind; where the size is recorded it is exact, else it is a bound (zstd
streamed) or a guess (gzip: the trailer; bzip2: five times the file).
  RUNS=5 bench/room_test.py      (with the project built)
"""
import os
import shutil
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
READER = os.path.join(ROOT, "build/bin/bench-expanded-size")
RUNS = int(os.environ.get("RUNS", "5"))
SIZE = 200 << 20
KINDS = [  # name, compress command, bare decompression, how the size is known
    ("xz", "xz -T0 -1 -c", "xz -dc", "recorded"),
    ("zstd", "zstd -q -T0 -c", "zstd -q -dc", "recorded"),
    ("zstd, streamed", "zstd -q -T0 -c <", "zstd -q -dc", "bound"),
    ("gzip", "gzip -1 -c", "gzip -dc", "guessed"),
    ("bzip2", "bzip2 -1 -c", "bzip2 -dc", "guessed"),
]


def timed(cmd, cwd=None):
    t = time.monotonic()
    subprocess.run(cmd, shell=True, check=True, cwd=cwd, stdout=subprocess.DEVNULL)
    return time.monotonic() - t


def main():
    work = tempfile.mkdtemp(prefix="drovel-bench-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    try:
        src = os.path.join(work, "src")
        os.mkdir(src)
        # Text-like data that compresses about as a source distribution does.
        for i in range(20):
            subprocess.run("seq %d %d | head -c %d > '%s/part%02d'" % (i * 10 ** 7, (i + 1) * 10 ** 7, SIZE // 20,
                                                                      src, i), shell=True, check=True)
        plain = os.path.join(work, "plain.tar")
        subprocess.run(["tar", "cf", plain, "-C", src, "."], check=True)
        shutil.rmtree(src)
        archives = {}
        for name, compress, _, _ in KINDS:
            path = os.path.join(work, name.replace(", ", "-") + ".archive")
            subprocess.run("%s '%s' > '%s'" % (compress, plain, path), shell=True, check=True)
            archives[name] = path
        expanded = os.path.getsize(plain)
        os.remove(plain)
        times, ratios, peak = {}, {}, {}
        for round_ in range(RUNS):
            for name, _, decompress, how in KINDS:
                path = archives[name]
                out = os.path.join(work, "out")

                def unpack():
                    shutil.rmtree(out, ignore_errors=True)
                    os.mkdir(out)
                    t = timed("tar xf '%s'" % path, cwd=out)
                    shutil.rmtree(out)
                    return t

                def reader():
                    t, size, exact, rss = subprocess.run([READER, path], check=True, capture_output=True,
                                                         text=True).stdout.split()
                    if how == "recorded" and (int(size) != expanded or exact != "1"):
                        raise SystemExit("%s: the reader said %s, not %d" % (name, size, expanded))
                    peak[name] = max(peak.get(name, 0), int(rss))
                    return float(t)

                steps = [("reader", reader), ("decompression", lambda: timed("%s '%s'" % (decompress, path))),
                         ("unpack", unpack)]
                if round_ % 2:
                    steps.reverse()
                got = {what: fn() for what, fn in steps}
                for what, t in got.items():
                    times.setdefault((name, what), []).append(t)
                ratios.setdefault((name, "reader"), []).append(got["reader"] / got["unpack"])
                ratios.setdefault((name, "decompression"), []).append(got["decompression"] / got["unpack"])
        print("expanded size %d bytes; %d rounds, interleaved" % (expanded, RUNS))
        for name, _, _, how in KINDS:
            med = {w: statistics.median(times[(name, w)]) for w in ("reader", "decompression", "unpack")}
            r, d = ratios[(name, "reader")], ratios[(name, "decompression")]
            goal = "goal: at most 0.01"
            print("%-15s size %s: reader %.4f s, decompression %.3f s, unpack %.3f s; peak memory of the reader %d KiB"
                  % (name, how, med["reader"], med["decompression"], med["unpack"], peak[name]))
            print("%-15s reader / unpack = median %.4f (min %.4f, max %.4f; %s); decompression / unpack = "
                  "median %.3f (min %.3f, max %.3f)" % ("", statistics.median(r), min(r), max(r), goal,
                                                       statistics.median(d), min(d), max(d)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
