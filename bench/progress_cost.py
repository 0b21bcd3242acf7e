#!/usr/bin/env python3
"""The cost of the note's progress bar: drovel with the Motif back end on a
private Xvfb, unpacking an archive of 200 MB, with the bar (the feeder
child reaches the display) against the same run on a display the child
cannot reach (no bar), for each format.

Both reach the Xvfb through one forwarder of this script on a TCP display:
for the run with the bar it forwards every connection, for the other only
the first (the installer's own), so that the feeder child's connection is
refused. A run is timed from its start to the installation tool's start
(the unpack, where the bar is drawn); then it is ended. The two run
interleaved, round by round (which goes first alternates), each from a
fresh copy of the archive and an empty /usr/dist. Prints the median of the
per-round ratios (with the bar / without), with min and max; the goal is
at most 1.01. RUNS rounds (default 5); FORMATS=tar,tar.gz chooses some of
tar, tar.gz, tar.xz, tar.zst, tar.bz2.
Run from the checkout with the project built:
PYTHONPATH=tests:tests/scenario bench/progress_cost.py
"""
import base64
import os
import shutil
import socket
import statistics
import subprocess
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
os.environ.setdefault("DROVEL_BIN", os.path.join(ROOT, "build/bin/drovel"))
os.environ.setdefault("INSTARRA_STANDIN", os.path.join(ROOT, "build/bin/instarra-standin"))
os.environ.setdefault("DROVEL_PROGRAMS", os.path.join(ROOT, "build/programs.json"))
import harness  # noqa: E402

RUNS = int(os.environ.get("RUNS", "5"))
FORMATS = {"tar": None, "tar.gz": "gzip -c", "tar.xz": "xz -T0 -c", "tar.zst": "zstd -q -c", "tar.bz2": "bzip2 -c"}
FILES, FILE_SIZE = 200, 1 << 20


class Forwarder:
    """A TCP display that forwards to the Xvfb; limit: how many connections
    it forwards (None: all), the later ones it closes at once."""

    def __init__(self, xvfb_display):
        self.target = "\0/tmp/.X11-unix/X" + xvfb_display.lstrip(":")
        self.limit = None
        self.accepted = 0
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        for n in range(60, 100):
            try:
                self.server.bind(("127.0.0.1", 6000 + n))
                break
            except OSError:
                continue
        self.display = "127.0.0.1:%d" % (self.server.getsockname()[1] - 6000)
        self.server.listen(16)
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            client, _ = self.server.accept()
            client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            self.accepted += 1
            if self.limit is not None and self.accepted > self.limit:
                client.close()
                continue
            x = socket.socket(socket.AF_UNIX)
            x.connect(self.target)
            for a, b in ((client, x), (x, client)):
                threading.Thread(target=self.pump, args=(a, b), daemon=True).start()

    @staticmethod
    def pump(a, b):
        try:
            while True:
                data = a.recv(1 << 16)
                if not data:
                    break
                b.sendall(data)
        except OSError:
            pass
        for s in (a, b):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def main():
    harness.enter_namespace()
    harness.prepare_usr()
    harness.set_instarra(True)
    harness.set_tar()
    work = tempfile.mkdtemp(prefix="drovel-bench-", dir=harness.SCRATCH)
    arch_fs = os.path.join(work, "archives")
    harness.mount_tmpfs(arch_fs, "3g")
    src = os.path.join(work, "src")
    os.mkdir(src)
    for i in range(FILES):
        with open(os.path.join(src, "f%03d" % i), "wb") as f:
            f.write(base64.b64encode(os.urandom(FILE_SIZE))[:FILE_SIZE])  # compresses as text does
    plain = os.path.join(arch_fs, "plain.tar")
    subprocess.run(["tar", "cf", plain, "-C", src, "."], check=True)
    shutil.rmtree(src)
    xvfb = harness.Xvfb()
    forwarder = Forwarder(xvfb.display)
    record = os.path.join(work, ".instarra")
    chosen = os.environ.get("FORMATS", ",".join(FORMATS)).split(",")
    try:
        for fmt in chosen:
            pristine = os.path.join(arch_fs, "pristine." + fmt)
            if FORMATS[fmt]:
                subprocess.run("%s '%s' > '%s'" % (FORMATS[fmt], plain, pristine), shell=True, check=True)
            else:
                shutil.copyfile(plain, pristine)
            archive = os.path.join(arch_fs, "dist." + fmt)

            def run(limit):
                harness.set_dist("tmpfs", "2g")
                shutil.copyfile(pristine, archive)
                if os.path.exists(record):
                    os.remove(record)
                forwarder.limit = None if limit is None else forwarder.accepted + limit
                env = {"PATH": "/usr/bin:/bin", "DISPLAY": forwarder.display, "INSTARRA_RECORD": record,
                       "HOME": work}
                start = time.monotonic()
                proc = subprocess.Popen([harness.BIN, archive], env=env, cwd=work, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
                while not os.path.exists(record):
                    if proc.poll() is not None:
                        raise SystemExit("drovel ended (%d) before the installation tool" % proc.returncode)
                    time.sleep(0.005)
                took = time.monotonic() - start
                harness.end_group(proc.pid)
                proc.wait()
                return took

            bar, none, ratios = [], [], []
            for r in range(RUNS):
                if r % 2 == 0:
                    b, n = run(None), run(1)
                else:
                    n, b = run(1), run(None)
                bar.append(b)
                none.append(n)
                ratios.append(b / n)
            print("%-8s with the bar %.3f s, without %.3f s (medians); ratio median %.3f, min %.3f, max %.3f" %
                  (fmt, statistics.median(bar), statistics.median(none), statistics.median(ratios), min(ratios),
                   max(ratios)))
            os.remove(pristine)
    finally:
        xvfb.stop()


if __name__ == "__main__":
    main()
