#!/usr/bin/env python3
"""Whole runs of drovel on an archive of 200 MB in 5,000 files, against the
bare commands that do the same work, measured in one run of this script
inside a private mount namespace (the host is not changed):

- "Remove": drovel (scripted answers) against `tar xf` into a fresh directory
  plus `rm -rf` of it, on the same file system (a tmpfs /usr/dist);
- "Save" into a /usr/dist on another file system, against the same unpack
  plus a bare `mv` of the entries;
- the same "Remove" baseline plus emptying the archive, which drovel does too;
- the durability step (syncfs before the archive is emptied) on a disk
  directory: `tar xf` + `rm -rf` with and without a `sync -f` between.

Prints medians of RUNS runs (default 5) and the ratios.
Run with the project built: bench/whole_run.py
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
os.environ.setdefault("DROVEL_BIN", os.path.join(ROOT, "build/bin/drovel"))
os.environ.setdefault("INSTARRA_STANDIN", os.path.join(ROOT, "build/bin/instarra-standin"))
sys.path.insert(0, os.path.join(ROOT, "tests/scenario"))
import harness  # noqa: E402

RUNS = int(os.environ.get("RUNS", "5"))
FILES = 5000
FILE_SIZE = 40 * 1024  # 5,000 x 40 KiB = 200 MiB


def timed(fn):
    t = time.monotonic()
    fn()
    return time.monotonic() - t


def sh(cmd, **kw):
    subprocess.run(cmd, shell=True, check=True, **kw)


def drovel(archive, answers, cwd):
    script = os.path.join(cwd, "answers")
    with open(script, "w") as f:
        f.write("\n".join(answers) + "\n")
    env = {"PATH": "/usr/bin:/bin", "TEV_SCRIPT": script}
    r = subprocess.run([harness.BIN, archive], env=env, cwd=cwd, capture_output=True)
    if r.returncode != 0:
        raise SystemExit("drovel failed: %s" % r.stderr.decode())


def main():
    harness.enter_namespace()
    harness.prepare_usr()
    work = tempfile.mkdtemp(prefix="drovel-bench-", dir=harness.SCRATCH)
    arch_fs = os.path.join(work, "archives")
    harness.mount_tmpfs(arch_fs, "2g")
    src = os.path.join(work, "src")
    os.mkdir(src)
    for i in range(FILES):
        d = os.path.join(src, "d%02d" % (i % 50))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "f%04d" % i), "wb") as f:
            f.write(os.urandom(FILE_SIZE))
    pristine = os.path.join(arch_fs, "pristine.tar")
    sh("tar cf '%s' -C '%s' ." % (pristine, src))
    shutil.rmtree(src)
    size = os.path.getsize(pristine)
    archive = os.path.join(arch_fs, "dist.tar")

    def fresh_archive():
        shutil.copyfile(pristine, archive)

    results = {}

    def bench(name, prepare, run):
        times = []
        for _ in range(RUNS):
            prepare()
            times.append(timed(run))
        results[name] = statistics.median(times)

    # Remove, same file system.
    harness.set_dist("tmpfs", "2g")

    def baseline_remove():
        sh("mkdir /usr/dist/fresh && cd /usr/dist/fresh && /usr/bin/tar xf '%s' > /dev/null && "
           "/bin/rm -rf /usr/dist/fresh" % pristine)
    bench("remove baseline", lambda: None, baseline_remove)
    bench("remove drovel", fresh_archive, lambda: drovel(archive, ["0"], work))

    def baseline_remove_and_empty():
        baseline_remove()
        os.truncate(archive, 0)
    bench("remove baseline, emptied", fresh_archive, baseline_remove_and_empty)

    # Save into /usr/dist on another file system: too small for the room test
    # (so the staging directory is made beside the archive), big enough for
    # the distribution.
    def empty_dist():
        harness.set_dist("tmpfs", "%dk" % (size * 1.2 // 1024))

    def baseline_save():
        sh("mkdir '{0}/fresh' && cd '{0}/fresh' && /usr/bin/tar xf '{1}' > /dev/null && "
           "/bin/mv '{0}/fresh'/* /usr/dist && /bin/rm -rf '{0}/fresh'".format(arch_fs, pristine))
    bench("save baseline", empty_dist, baseline_save)

    def prepare_save():
        empty_dist()
        fresh_archive()
    bench("save drovel", prepare_save, lambda: drovel(archive, ["1", "1"], work))
    if len(os.listdir("/usr/dist")) != 50:
        raise SystemExit("the save did not put the distribution into /usr/dist")

    # The durability step on a disk directory (not a tmpfs).
    disk = tempfile.mkdtemp(prefix="drovel-bench-disk-", dir="/var/tmp")
    try:
        def unpack_remove(sync):
            sh("mkdir '{0}/fresh' && cd '{0}/fresh' && /usr/bin/tar xf '{1}' > /dev/null && {2}"
               "/bin/rm -rf '{0}/fresh'".format(disk, pristine, "sync -f . && " if sync else ""))
        bench("disk unpack", lambda: None, lambda: unpack_remove(False))
        bench("disk unpack with syncfs", lambda: None, lambda: unpack_remove(True))
    finally:
        shutil.rmtree(disk, ignore_errors=True)

    print("archive: %d bytes, %d files; medians of %d runs" % (size, FILES, RUNS))
    for name, t in results.items():
        print("  %-26s %8.3f s" % (name, t))
    print("Remove: drovel / (tar xf + rm -rf)        = %.3f (goal: at most 1.05)"
          % (results["remove drovel"] / results["remove baseline"]))
    print("Remove: drovel / (tar xf + rm -rf + emptying the archive) = %.3f"
          % (results["remove drovel"] / results["remove baseline, emptied"]))
    print("Save:   drovel / (tar xf + mv + rm -rf)   = %.3f (goal: at most 1.05)"
          % (results["save drovel"] / results["save baseline"]))
    print("Durability on disk: with syncfs / without = %.3f"
          % (results["disk unpack with syncfs"] / results["disk unpack"]))


if __name__ == "__main__":
    main()
