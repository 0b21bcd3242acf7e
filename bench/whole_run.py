#!/usr/bin/env python3
"""Whole runs of drovel on an archive of 200 MB in 5,000 files (SET=B: see
below), against
the job itself done by bare commands, measured in one run of this script
inside a private mount namespace (the host is not changed):

- "Remove": drovel (scripted answers) against `tar xf` into a fresh
  directory, emptying the archive and `rm -rf` of the directory, on the same
  file system (a tmpfs /usr/dist);
- "Save" into a /usr/dist on another file system, against the same unpack
  and emptying plus a bare `mv` of the entries and `rm -rf`;
- the durability step (syncfs before the archive is emptied) on a disk
  directory: `tar xf` + `rm -rf` with and without a `sync -f` between.

With --formats instead: "Remove" on the same distribution as .tar,
.tar.gz, .tar.bz2, .tar.xz (one block, and in blocks as xz -T0 makes it),
.tar.zst (with frame sizes and streamed), each against its peers: the job
with GNU tar (`tar xf ARCHIVE`: tar recognises the compression and starts
its decompressor), the same with bsdtar where it is installed, the
pipeline a power user types (pigz / lbzip2 / xz -T0 / zstd -T0 `-dc |
tar xf -`, where the decoder is installed), each followed by emptying and
`rm -rf`, and the limit: the longest of decoding alone (that decoder, to
/dev/null), `tar xf` of the plain tar from a file, and the CPU time both
need on the CPUs there are (the CPU of decoding alone with drovel's own
decoders, bench-decode, plus tar's CPU, divided by the CPUs), plus the
emptying and `rm -rf`; its three parts are printed. The files hold base64 text, which compresses as source code
does. FORMATS=tar,tar.gz chooses some of them. TMPFS=0 puts /usr/dist on a
disk (an ext4 image on a loop device) instead of a tmpfs; the jobs and
the limit then `sync -f` before the emptying, as drovel flushes.
BEFORE=PROGRAM adds another build of drovel (the one before a change) to
each round, with its ratios and the per-round ratio of the two builds.

SET=B takes 50,000 files of 1 KiB instead of 5,000 of 40 KiB, SET=C
5,000 of 10 KiB. CORES=N
runs everything on the first N CPUs the script may use (as taskset
would), so that decoders which count the CPUs see N.

Each case runs interleaved, round by round (which one goes first
rotates), and every case starts from the same state: a fresh copy of the
archive and an empty /usr/dist. Prints the median time of each case and the
median, min and max of the per-round ratios. RUNS rounds (default 5).
Run from the checkout with the project built:
PYTHONPATH=tests:tests/scenario bench/whole_run.py [--formats]
"""
import base64
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
os.environ.setdefault("DROVEL_BIN", os.path.join(ROOT, "build/bin/drovel"))
os.environ.setdefault("INSTARRA_STANDIN", os.path.join(ROOT, "build/bin/instarra-standin"))
os.environ.setdefault("DROVEL_PROGRAMS", os.path.join(ROOT, "build/programs.json"))
# drovel's own decoders, timed alone (bench/decode.cc), from the same build.
DECODE = os.environ.get("DROVEL_BENCH_DECODE", os.path.join(os.path.dirname(os.environ["DROVEL_BIN"]), "bench-decode"))
import harness  # noqa: E402

DIRS = 50
RUNS = int(os.environ.get("RUNS", "5"))
# SET=A: 5,000 x 40 KiB = 200 MiB; SET=B: 50,000 small files of 1 KiB;
# SET=C: 5,000 x 10 KiB = 50 MiB.
FILES, FILE_SIZE = {"A": (5000, 40 * 1024), "B": (50000, 1024), "C": (5000, 10 * 1024)}[os.environ.get("SET", "A")]


def timed(fn):
    t = time.monotonic()
    fn()
    return time.monotonic() - t


def children_cpu():
    """User and system seconds of the children waited for so far."""
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def sh(cmd, **kw):
    subprocess.run(cmd, shell=True, check=True, **kw)


def drovel(archive, answers, cwd, program=None):
    script = os.path.join(cwd, "answers")
    with open(script, "w") as f:
        f.write("\n".join(answers) + "\n")
    env = {"PATH": "/usr/bin:/bin", "TEV_SCRIPT": script}
    r = subprocess.run([program or harness.BIN, archive], env=env, cwd=cwd, capture_output=True)
    if r.returncode != 0:
        raise SystemExit("drovel failed: %s" % r.stderr.decode())


def main():
    if os.environ.get("CORES"):
        os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:int(os.environ["CORES"])])
    harness.enter_namespace()
    harness.prepare_usr()
    work = tempfile.mkdtemp(prefix="drovel-bench-", dir=harness.SCRATCH)
    arch_fs = os.path.join(work, "archives")
    harness.mount_tmpfs(arch_fs, "2g")
    src = os.path.join(work, "src")
    os.mkdir(src)
    for i in range(FILES):
        d = os.path.join(src, "d%02d" % (i % DIRS))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "f%04d" % i), "wb") as f:
            data = os.urandom(FILE_SIZE)
            f.write(base64.b64encode(data)[:FILE_SIZE] if "--formats" in sys.argv else data)
    pristine = os.path.join(arch_fs, "pristine.tar")
    sh("tar cf '%s' -C '%s' ." % (pristine, src))
    shutil.rmtree(src)
    size = os.path.getsize(pristine)
    archive = os.path.join(arch_fs, "dist.tar")
    if "--formats" in sys.argv:
        return formats(work, arch_fs, pristine, size)

    def fresh_archive():
        shutil.copyfile(pristine, archive)

    def remove_baseline():
        sh("mkdir /usr/dist/fresh && cd /usr/dist/fresh && /usr/bin/tar xf '%s' > /dev/null" % archive)
        os.truncate(archive, 0)
        sh("/bin/rm -rf /usr/dist/fresh")

    # Save into /usr/dist on another file system: too small for the room test
    # (so the staging directory is made beside the archive), big enough for
    # the distribution.
    def save_baseline():
        sh("mkdir '{0}/fresh' && cd '{0}/fresh' && /usr/bin/tar xf '{1}' > /dev/null".format(arch_fs, archive))
        os.truncate(archive, 0)
        sh("/bin/mv '{0}/fresh'/* /usr/dist && /bin/rm -rf '{0}/fresh'".format(arch_fs))

    def save_drovel():
        drovel(archive, ["1", "1"], work)
        if len(os.listdir("/usr/dist")) != DIRS:
            raise SystemExit("the save did not put the distribution into /usr/dist")

    big_dist = lambda: harness.set_dist("tmpfs", "2g")  # noqa: E731
    small_dist = lambda: harness.set_dist("tmpfs", "%dk" % (size * 1.2 // 1024))  # noqa: E731
    disk = tempfile.mkdtemp(prefix="drovel-bench-disk-", dir="/var/tmp")

    def unpack_remove(sync):
        sh("mkdir '{0}/fresh' && cd '{0}/fresh' && /usr/bin/tar xf '{1}' > /dev/null && {2}"
           "/bin/rm -rf '{0}/fresh'".format(disk, pristine, "sync -f . && " if sync else ""))

    # (name, what the run is compared with, the state it starts from, the run)
    pairs = [
        ("Remove", "drovel / (tar xf + emptying + rm -rf)", big_dist,
         lambda: drovel(archive, ["0"], work), remove_baseline, " (goal: at most 1.05)"),
        ("Save", "drovel / (tar xf + emptying + mv + rm -rf)", small_dist, save_drovel, save_baseline,
         " (goal: at most 1.05)"),
        ("Durability", "on disk, with syncfs / without", lambda: None,
         lambda: unpack_remove(True), lambda: unpack_remove(False), ""),
    ]
    times = {}
    ratios = {}
    try:
        for round_ in range(RUNS):
            for name, _, state, run, baseline, _ in pairs:
                measured = {}
                order = [("run", run), ("baseline", baseline)]
                for which, fn in (order if round_ % 2 == 0 else order[::-1]):
                    state()
                    fresh_archive()
                    measured[which] = timed(fn)
                    times.setdefault((name, which), []).append(measured[which])
                ratios.setdefault(name, []).append(measured["run"] / measured["baseline"])
    finally:
        shutil.rmtree(disk, ignore_errors=True)

    print("archive: %d bytes, %d files; %d rounds, interleaved" % (size, FILES, RUNS))
    for name, what, _, _, _, goal in pairs:
        r = ratios[name]
        print("%-10s run %.3f s, baseline %.3f s (medians)" % (
            name, statistics.median(times[(name, "run")]), statistics.median(times[(name, "baseline")])))
        print("%-10s %s = median %.3f, min %.3f, max %.3f%s" % (
            "", what, statistics.median(r), min(r), max(r), goal))


# How each download is made from the plain tar archive, and the decoder a
# power user would pipe into tar xf - (None: tar reads the file itself).
FORMATS = [("tar", None, None), ("tar.gz", "gzip -c", "pigz -dc"), ("tar.bz2", "bzip2 -c", "lbzip2 -dc"),
           ("tar.xz one block", "xz -T1 -c", "xz -T0 -dc"), ("tar.xz", "xz -T0 -c", "xz -T0 -dc"),
           ("tar.zst", "zstd -q -T0 -c", "zstd -q -T0 -dc"), ("tar.zst streamed", "zstd -q -T0 -c <", "zstd -q -T0 -dc")]


def installed(program):
    return shutil.which(program) is not None


def formats(work, arch_fs, pristine, size):
    """Remove runs of each download against its peers, round by round."""
    if os.environ.get("TMPFS", "1") == "0":
        # A name of this run's own: other runs may be making theirs.
        fd, image = tempfile.mkstemp(prefix="drovel-bench-ext4-", suffix=".img", dir="/var/tmp")
        os.close(fd)
        sh("truncate -s 4g '%s' && mkfs.ext4 -q -F '%s'" % (image, image))
        dist = lambda: (harness.set_dist("dir"), sh("mount -o loop '%s' /usr/dist && chmod 1777 /usr/dist" % image))  # noqa
    else:
        image = None
        dist = lambda: harness.set_dist("tmpfs", "2g")  # noqa: E731
    chosen = os.environ.get("FORMATS", "").split(",")
    formats_run = [f for f in FORMATS if f[0] in chosen] if chosen != [""] else FORMATS
    made = {}
    for name, command, _ in formats_run:
        path = os.path.join(arch_fs, "source." + name.replace(" ", "-"))
        if command is None:
            shutil.copyfile(pristine, path)
        else:
            sh("%s '%s' > '%s'" % (command, pristine, path))
        made[name] = path
    archive = os.path.join(arch_fs, "download")
    tar = harness.REAL["tar"]
    sync = "sync -f . && " if image else ""

    def job(extract):
        # extract: the unpack command, {0} for the archive.
        def run(_):
            sh("mkdir /usr/dist/fresh && cd /usr/dist/fresh && %s > /dev/null && %s:" % (extract.format(archive), sync))
            os.truncate(archive, 0)
            sh("/bin/rm -rf /usr/dist/fresh")
        return run

    cores = len(os.sched_getaffinity(0))
    parts = {}

    def limit(name, decoder):
        # The longest of decoding alone, tar xf of the plain tar from a
        # file, and the CPU of drovel's decoders alone and of that tar on
        # the CPUs there are; plus the job's emptying and rm -rf (timed
        # apart).
        def run(_):
            decoding = timed(lambda: sh("%s '%s' > /dev/null" % (decoder, archive))) if decoder else 0
            # bench-decode prints its wall and CPU seconds.
            own = subprocess.run([DECODE, archive], check=True, capture_output=True, text=True).stdout.split() \
                if decoder else ["0", "0"]
            own_wall, own_cpu = float(own[0]), float(own[1])
            cpu = children_cpu()
            unpacking = timed(lambda: sh("mkdir /usr/dist/fresh && cd /usr/dist/fresh && '%s' xf '%s' > /dev/null"
                                         " && %s:" % (tar, pristine, sync)))
            shared = (own_cpu + children_cpu() - cpu) / cores
            rest = timed(lambda: (os.truncate(archive, 0), sh("/bin/rm -rf /usr/dist/fresh")))
            for part, t in (("decoding", decoding), ("drovel's decoding (not in the limit)", own_wall),
                            ("tar", unpacking), ("CPU / CPUs", shared), ("rest", rest)):
                parts.setdefault((name, part), []).append(t)
            return max(decoding, unpacking, shared) + rest
        return run

    missing = [p for p in ("bsdtar", "pigz", "lbzip2") if not installed(p)]
    if missing:
        print("not installed, not measured: %s (bash -c '. scripts/packages.sh && need_packages"
              " \"${BENCH_PACKAGES[@]}\"')" % ", ".join(missing))
    before = os.environ.get("BEFORE")
    times, ratios = {}, {}
    try:
        for round_ in range(RUNS):
            for name, _, decoder in formats_run:
                cases = [("drovel", lambda _: drovel(archive, ["0"], work))]
                if before:
                    cases.append(("before", lambda _: drovel(archive, ["0"], work, before)))
                cases.append(("GNU tar job", job("'%s' xf '{0}'" % tar)))
                if installed("bsdtar"):
                    cases.append(("bsdtar job", job("bsdtar xf '{0}'")))
                if decoder and installed(decoder.split()[0]):
                    cases.append(("pipeline", job("%s < '{0}' | '%s' xf -" % (decoder, tar))))
                cases.append(("limit", limit(name, decoder)))
                measured = {}
                # Each round starts with another case, so that none is always first.
                shift = round_ % len(cases)
                for which, fn in cases[shift:] + cases[:shift]:
                    dist()
                    shutil.copyfile(made[name], archive)
                    t0 = time.monotonic()
                    inner = fn(None)
                    measured[which] = inner if inner is not None else time.monotonic() - t0
                    times.setdefault((name, which), []).append(measured[which])
                for which in measured:
                    for run in ("drovel", "before"):
                        if run in measured and which not in ("drovel", "before"):
                            ratios.setdefault((name, run, which), []).append(measured[run] / measured[which])
                if before:
                    ratios.setdefault((name, "drovel", "before"), []).append(measured["drovel"] / measured["before"])
    finally:
        harness.set_dist("absent")
        if image:
            os.remove(image)
    print("distribution: %d bytes in %d files; %d rounds, interleaved; /usr/dist on %s; %d CPUs" % (
        size, FILES, RUNS, "ext4 (sync -f in the jobs)" if image else "tmpfs", len(os.sched_getaffinity(0))))
    print("medians; the ratios are medians of the per-round ratios (min-max); limit = the longest of decoding"
          " to /dev/null, tar xf of the plain tar and (drovel's decoding CPU + tar's CPU) / %d CPUs, plus"
          " emptying and rm -rf" % cores)
    for name, _, _ in formats_run:
        cases = sorted({w for (n, w) in times if n == name}, key=lambda w: list(times).index((name, w)))
        print("%-17s %s" % (name, ", ".join("%s %.3f s" % (w, statistics.median(times[(name, w)])) for w in cases)))
        print("%-17s limit's parts: %s" % ("", ", ".join(
            "%s %.3f s" % (p, statistics.median(t)) for (n, p), t in parts.items() if n == name)))
        for run in ("drovel", "before"):
            line = ["%s / %s %.3f (%.2f-%.2f)" % (run, w, statistics.median(r), min(r), max(r))
                    for (n, g, w), r in ratios.items() if n == name and g == run]
            if line:
                print("%-17s %s" % ("", "; ".join(line)))


if __name__ == "__main__":
    main()
