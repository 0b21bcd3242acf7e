"""A hostile download and a co-user: downloads others may change, Cancel
and a kill at each point, a parent's odd signal settings, headers at their
bounds. Whatever happens, the download and the distribution stay whole
where the user is told, and nothing is left under a hidden name."""
import bz2
import fcntl
import gzip
import lzma
import os
import shlex
import signal
import subprocess
import tarfile
import time

import harness
from harness import DISTRIBUTION, DISTRIBUTION_TREE, ONE_UID, TEXT, ScenarioCase, main, mount_tmpfs, set_dist, \
    set_program, set_tar, tree

USER, CO_USER = 1000, 2000
OK = (TEXT.okLabel,)
OWN_FILES = {".script", ".transcript", ".instarra", ".trace", ".answers"}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def member(info, data=b""):
    """A ustar header for info, and data padded to whole blocks."""
    info.size = len(data)
    return info.tobuf(tarfile.USTAR_FORMAT) + data + b"\0" * (-len(data) % 512)


def with_checksum(block):
    block = block[:148] + b" " * 8 + block[156:]
    return block[:148] + b"%06o\0 " % sum(block) + block[156:]


def base256_size(size, length):
    """A regular member "f" of length bytes whose header gives size in base-256."""
    head = bytearray(member(tarfile.TarInfo("f"), b"x" * length)[:512])
    head[124:136] = b"\x80" + size.to_bytes(11, "big")
    return with_checksum(bytes(head)) + b"x" * length + b"\0" * (-length % 512)


def pax_of(total):
    """An extended header whose one record is total bytes long, before a member "f"."""
    digits = len(str(total))
    record = b"%d comment=%s\n" % (total, b"c" * (total - digits - len(" comment=\n")))
    assert len(record) == total
    x = tarfile.TarInfo("PaxHeaders/f")
    x.type = tarfile.XHDTYPE
    return member(x, record) + member(tarfile.TarInfo("f"), b"pax\n")


def archive_of(path, body):
    write(path, body + b"\0" * 1024)
    return path


class Downloads(ScenarioCase):
    def test_downloads_others_may_change(self):
        # Another user's download that the user may write (its mode allows
        # the emptying), and one on a read-only mount (it stays whole):
        # installed, then "Remove".
        ro = os.path.join(self.work, "ro")
        for name, kind in (("another user's, writable by the user", "co-user"), ("on a read-only mount", "ro")):
            with self.subTest(name):
                if kind == "co-user" and ONE_UID:
                    self.skipTest("one uid mapped: no co-user")
                set_dist("tmpfs")
                archive = self.archive(where=os.path.join(self.work, "rw") if kind == "ro" else None)
                before = read(archive)
                if kind == "ro":
                    os.makedirs(ro)
                    if subprocess.run(["mount", "--bind", "-o", "ro", os.path.dirname(archive), ro]).returncode:
                        self.skipTest("no read-only bind mount in this namespace")
                    archive = os.path.join(ro, os.path.basename(archive))
                    with self.assertRaises(OSError):
                        open(archive, "ab").close()
                else:
                    os.chown(archive, CO_USER, CO_USER)
                    os.chmod(archive, 0o666)
                run = self.drovel([archive], answers=["0"], user=USER)
                self.assertEqual(run.status, 0, run.stderr)
                self.assertEqual(len(run.instarra), 1, "installed")
                self.assertEqual(run.dialogs(), [((TEXT.saveLabel, TEXT.removeLabel), TEXT.keepQuestion, 0)],
                                 "no only-copy question where the download stayed")
                self.assertEqual(read(archive), before if kind == "ro" else b"")

    def test_bzip2_download_grown_while_it_is_mapped(self):
        # The download grows once the feeder has mapped it (tar has its first
        # bytes): the stream is the mapped one, and the download, changed,
        # is not emptied.
        plain = self.archive(files=dict(DISTRIBUTION, big=os.urandom(300 * 1024)))
        archive = plain + ".bz2"
        write(archive, bz2.compress(read(plain)))
        size = os.path.getsize(archive)
        set_tar(script='{ dd bs=512 count=1 2>/dev/null; head -c 4096 /dev/zero >> %s; cat; } | "$REAL" "$@"'
                % shlex.quote(archive))
        run = self.drovel([archive], answers=["0"])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(os.path.getsize(archive), size + 4096, "not emptied")


class Headers(ScenarioCase):
    def test_base_256_sizes_and_extended_headers_at_the_bound(self):
        cases = [("a base-256 size", base256_size(10, 10), True),
                 ("a base-256 size past any file", base256_size(1 << 80, 10), False),
                 ("an extended header of 1 MiB", pax_of(1 << 20), True),
                 ("an extended header of 1 MiB and a byte", pax_of((1 << 20) + 1), False)]
        for name, body, sound in cases:
            with self.subTest(name):
                set_dist("tmpfs")
                archive = archive_of(os.path.join(self.work, "h.tar"), body)
                run = self.drovel([archive], answers=["0"])
                if sound:
                    self.assertEqual(run.status, 0, run.stderr)
                    self.assertEqual(len(run.instarra), 1, "installed")
                else:
                    self.assertEqual(run.status, 1, run.stderr)
                    self.assert_unpack_failed(run, archive)
                    self.assertEqual(read(archive), body + b"\0" * 1024)


class Cancelled(ScenarioCase):
    def leftovers(self):
        hidden = [n for n in os.listdir(self.work) if n.startswith(".") and n not in OWN_FILES]
        return hidden + os.listdir("/usr/dist")

    def lock_is_free(self, archive):
        fd = os.open(archive, os.O_RDONLY)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return True
        except BlockingIOError:
            return False
        finally:
            os.close(fd)

    def test_cancel_at_each_point_of_the_unpack(self):
        # The download whole, its lock let go as the run ends (a run started
        # right after is no "other run"), nothing left.
        files = dict(DISTRIBUTION, big=os.urandom(3 << 20), more=os.urandom(2 << 20))
        plain = self.archive(files=files)
        compressed = {"plain": plain, "gzip": plain + ".gz", "bzip2": plain + ".bz2", "xz": plain + ".xz"}
        write(compressed["gzip"], gzip.compress(read(plain)))
        write(compressed["bzip2"], bz2.compress(read(plain)))
        write(compressed["xz"], lzma.compress(read(plain)))
        for fmt, archive in compressed.items():
            before = read(archive)
            for at in ("0", "0.3", "0.9") * 4:
                with self.subTest(fmt + " at " + at):
                    set_dist("tmpfs")
                    run = self.drovel([archive], answers=[], env={"TEV_CANCEL_AT": at})
                    self.assertTrue(self.lock_is_free(archive), "the lock ended with the run")
                    self.assertEqual(run.status, 1, run.stderr)
                    self.assertEqual(run.stderr, b"")
                    self.assertEqual(read(archive), before, "the download whole")
                    self.assertEqual(self.leftovers(), [], "nothing left, nothing under a hidden name")


class Signals(ScenarioCase):
    IGNORING = ["python3", "-c", "import os, signal, sys; signal.signal(signal.SIGPIPE, signal.SIG_IGN); "
                "os.execv(sys.argv[1], sys.argv[1:])"]

    def test_started_by_a_parent_that_ignores_sigpipe(self):
        # The feeder then learns of tar's end from its writes: a tar that
        # ends before it reads ends the unpack (it does not hang).
        for name, script in (("tar whole", None), ("tar that ends before it reads", "exit 2")):
            with self.subTest(name):
                set_dist("tmpfs")
                set_tar(script=script)
                plain = self.archive(files=dict(DISTRIBUTION, big=os.urandom(4 << 20)))
                archive = plain + ".gz"
                write(archive, gzip.compress(read(plain)))
                before = read(archive)
                run = self.drovel([archive], answers=["0", "1"], wrapper=self.IGNORING, timeout=30)
                if script is None:
                    self.assertEqual(run.status, 0, run.stderr)
                    self.assertEqual(tree("/usr/dist"), set(), "removed")
                else:
                    self.assertEqual(run.status, 1, run.stderr)
                    self.assert_unpack_failed(run, archive, text=TEXT.tarStoppedText.format(archive))
                    self.assertEqual(read(archive), before)


class Killed(ScenarioCase):
    def test_killed_while_a_save_copies(self):
        # drovel killed while a save copies to another file system: the copy
        # (a process group of its own) ends by itself, and the distribution
        # is whole in the staging directory.
        set_dist("absent")
        other = os.path.join(self.work, "other")
        mount_tmpfs(other)
        kept = os.path.join(other, "kept")
        go, waiting = os.path.join(self.work, ".go"), os.path.join(self.work, ".waiting")
        set_program("cp", 'echo $$ > %s.new; mv %s.new %s; while [ ! -e %s ]; do sleep 0.05; done; exec "$REAL" "$@"'
                    % (waiting, waiting, waiting, go))
        archive = self.archive()
        script = os.path.join(self.work, ".answers")
        write(script, ("1\n1 %s\n" % kept).encode())
        proc = subprocess.Popen([harness.BIN, archive], env={"PATH": "/usr/bin:/bin", "TEV_SCRIPT": script},
                                cwd=self.work, start_new_session=True, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while not os.path.exists(waiting):
            self.assertLess(time.time(), deadline, "timed out waiting for cp's stand-in")
            time.sleep(0.05)
        copy = os.getpgid(int(read(waiting)))
        os.kill(proc.pid, signal.SIGKILL)
        proc.wait()
        harness.end_group(proc.pid)
        write(go, b"")
        ended = False
        while not ended and time.time() < deadline:
            try:
                os.killpg(copy, 0)
                time.sleep(0.05)
            except ProcessLookupError:
                ended = True
        left = harness.end_group(copy)
        self.assertTrue(ended and not left, "the copy ends by itself")
        staging, = [os.path.join(self.work, n) for n in self.staging_dirs(self.work)]
        self.assertEqual(tree(staging), DISTRIBUTION_TREE, "the distribution whole where it was")
        self.assertEqual(os.path.getsize(archive), 0, "emptied before the keep question")


if __name__ == "__main__":
    main()
