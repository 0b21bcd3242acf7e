"""Faults injected into whole runs, and bad input: whatever happens, every
file of the distribution still exists whole somewhere the user is told of
(the archive, the staging directory, /usr/dist or the chosen directory),
unless the user chose "Remove"; and nothing is written outside them."""
import errno
import gzip
import io
import json
import os
import shutil
import signal
import stat
import subprocess
import tarfile
import time

import harness
from harness import (DISTRIBUTION, DISTRIBUTION_TREE, ONE_UID, TEXT, ScenarioCase, main, mount_tmpfs,
                     set_dist, set_program, set_tar, tree)

OK = (TEXT.okLabel,)
MOVE_ONE_THEN_FAIL = """#!/bin/sh
# Moves its first entry (after the options), then fails as a full or broken disk would.
for last; do :; done
while [ "${1#-}" != "$1" ]; do shift; done
%s "$1" "$last"
echo "%s: simulated failure" >&2
exit 1
"""


def unpack_failed(archive):
    return TEXT.unpackFailedText.format(archive)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def whole(where):
    """True when where holds the whole distribution, byte for byte."""
    return tree(where) == DISTRIBUTION_TREE and all(
        read(os.path.join(where, n)) == data for n, data in DISTRIBUTION.items() if not n.endswith("/"))


def kept_somewhere(places):
    """Every file of the distribution is whole in exactly one of places."""
    for name, data in DISTRIBUTION.items():
        if name.endswith("/"):
            continue
        found = [p for p in places if os.path.isfile(os.path.join(p, name))
                 and read(os.path.join(p, name)) == data]
        if len(found) != 1:
            return False
    return True


class Faults(ScenarioCase):
    def break_moves(self):
        """mv, and cp (a move across file systems), each do one entry and fail."""
        set_program("mv", MOVE_ONE_THEN_FAIL % ('"$REAL"', "mv"))
        set_program("cp", MOVE_ONE_THEN_FAIL % ('"$REAL" -a', "cp"))

    def staging_of(self, run):
        return run.instarra[0][2]

    def test_staging_file_system_fills_during_unpack(self):
        set_dist("absent")
        small = os.path.join(self.work, "small")
        mount_tmpfs(small, "4m")
        # The room test passes; then something else fills the file system
        # while tar unpacks (the staging directory is tar's current one):
        # the place had too little room after all, what was written goes,
        # and the search goes on (here to the question, answered "Cancel").
        archive = self.archive(files={"big": os.urandom(1 << 20)}, where=small)
        set_tar(script='head -c 2200k /dev/zero > ../filler 2>/dev/null; exec "$REAL" "$@"')
        before = read(archive)
        run = self.drovel([archive], answers=["1"])
        self.assertEqual(run.status, 1)
        self.assertEqual(run.dialogs()[0][1], TEXT.candidateNoRoom.format(small))
        self.assertEqual(sorted(os.listdir(small)), sorted([os.path.basename(archive), "filler"]))
        self.assertEqual(read(archive), before, "the download is untouched")

    def test_mv_fails_half_way(self):
        set_dist("tmpfs")
        archive = self.archive()
        self.break_moves()
        # Save; the notice; the named keep question: Save, and the chooser's
        # Return keeps the rest where it is.
        run = self.drovel([archive], answers=["1", "1", "1", "1", "1"])
        set_program("mv")
        set_program("cp")
        staging = self.staging_of(run)
        self.assertEqual(run.status, 0, run.stderr)
        notice = run.dialogs()[1][1]
        self.assertEqual(notice, TEXT.notAllMovedInto.format("/usr/dist", staging) + "\n\n" + TEXT.moveFailed)
        self.assertEqual(run.dialogs()[2][1], TEXT.namedKeepQuestion.format(staging), "the choice is given back")
        self.assertTrue(kept_somewhere([staging, "/usr/dist"]))
        self.assertTrue(os.listdir(staging), "the staging directory keeps what was not moved")

    def test_copy_that_fails_moves_nothing_and_asks_again(self):
        # A copy to another file system that fails touches no name there:
        # nothing was moved, the folder made for the name goes again, and
        # the chooser comes back (here cancelled, and the removal confirmed).
        other = os.path.join(self.work, "other")
        mount_tmpfs(other)
        set_dist("absent")
        archive = self.archive()
        self.break_moves()
        kept = os.path.join(other, "kept")
        run = self.drovel([archive], answers=["1", "1 " + kept, "1", "0", "0"])
        set_program("mv")
        set_program("cp")
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual([d[1:] for d in run.dialogs()[1:]],
                         [(TEXT.nothingMovedText.format(kept) + "\n\n" + TEXT.moveFailed, 1), (TEXT.reallyDiscard, 0)])
        self.assertEqual(run.dialogs()[1][0], (TEXT.tryAgainLabel,))
        choosers = [e for e in run.events if e["event"] == "post" and e["kind"] == "fileSelection"]
        self.assertEqual(len(choosers), 2, "the chooser again after the notice")
        self.assertFalse(os.path.exists(kept), "the folder made for the name is gone")
        self.assertEqual(os.listdir(other), [], "no hidden copy left")

    def test_flush_that_fails_keeps_the_download(self):
        archive = self.archive()
        before = read(archive)
        run = self.drovel([archive], answers=["0"], preload="FAILING_SYNCFS")
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(read(archive), before, "not emptied: the unpacked tree may not be on disk")

    def test_download_that_cannot_be_read_fails_the_unpack(self):
        # Every read of the download past its first block fails, as on a
        # failing disk: the unpack ends as for a damaged archive (it does not
        # retry for ever), and nothing is emptied. (The gzip one is larger
        # than the decoder's first read.)
        plain = self.archive(files={"README": b"read me\n", "big": os.urandom(600 * 1024)})
        compressed = plain + ".gz"
        with open(compressed, "wb") as f:
            f.write(gzip.compress(read(plain)))
        for name, archive in (("plain", plain), ("gzip", compressed)):
            with self.subTest(name):
                before = read(archive)
                run = self.drovel([archive], answers=["1"], preload="FAILING_PREAD", timeout=30)
                self.assertEqual(run.status, 1, run.stderr)
                unreadable = TEXT.unreadableText.format(archive, os.strerror(errno.EIO))
                for left in self.assert_unpack_failed(run, archive, text=unreadable):
                    shutil.rmtree(left)
                self.assertEqual(read(archive), before)

    def test_download_cut_while_it_is_read(self):
        # Another program that ignores the lock cuts the download to half
        # while the feeder reads it through its mapping: the unpack ends as
        # for a damaged archive, it does not hang, and nothing is emptied
        # (the half stays).
        files = {"README": b"read me\n", "big": os.urandom(900 * 1024), "more": os.urandom(300 * 1024)}
        plain = self.archive(files=files)
        compressed = plain + ".bz2"
        subprocess.run("bzip2 -c '%s' > '%s'" % (plain, compressed), shell=True, check=True)
        for name, archive in (("plain", plain), ("bzip2", compressed)):
            with self.subTest(name):
                half = os.path.getsize(archive) // 2
                run = self.drovel([archive], answers=["1"], preload="CUT_DOWNLOAD",
                                  env={"DROVEL_CUT_PATH": archive}, timeout=30)
                self.assertEqual(run.status, 1, run.stderr)
                for left in self.assert_unpack_failed(run, archive, ends_early=True):
                    shutil.rmtree(left)
                self.assertEqual(os.path.getsize(archive), half)

    def test_file_system_that_refuses_splice(self):
        # Where splice is refused (EINVAL), a plain tar's member data go to
        # tar the slower way: the run is as usual. (The member is larger
        # than one piece of data handed on at a time.)
        files = dict(DISTRIBUTION, big=os.urandom(1536 * 1024))
        archive = self.archive(files=files)
        run = self.drovel([archive], answers=["0"], preload="REFUSED_SPLICE", timeout=30)
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.dialogs()[0][0], (TEXT.saveLabel, TEXT.removeLabel), "unpacked: the keep question")
        self.assertEqual(len(run.instarra), 1, "the installation tool ran")
        self.assert_emptied(archive)

    def test_file_put_at_the_download_path_before_the_emptying(self):
        # Another file put at the download's path just before the emptying
        # opens it again by that path: that file is not the download, and
        # stays as it is.
        archive = self.archive()
        other = os.path.join(self.work, "other")
        with open(other, "wb") as f:
            f.write(b"someone else's file\n")
        env = {"DROVEL_SWAP_PATH": archive, "DROVEL_SWAP_IN": other}
        run = self.drovel([archive], answers=["1", "1"], preload="SWAPPED_ARCHIVE", env=env)
        self.assertEqual(run.status, 0, run.stderr)
        self.assertFalse(os.path.exists(other), "it was put at the download's path")
        self.assertEqual(read(archive), b"someone else's file\n")
        self.assertEqual(tree("/usr/dist"), DISTRIBUTION_TREE)

    def test_decompression_library_that_cannot_be_opened(self):
        # A system without the bzip2, xz or zstd library: the unpack of such
        # a download ends as for a damaged archive, the library is named on
        # standard error, and nothing is emptied.
        plain = self.archive(files={"README": b"read me\n"})
        for name, tool in (("bzip2", "bzip2"), ("xz", "xz"), ("zstd", "zstd -q")):
            with self.subTest(name):
                archive = plain + "." + name
                with open(archive, "wb") as f:
                    f.write(subprocess.run(tool.split() + ["-c", plain], capture_output=True, check=True).stdout)
                before = read(archive)
                run = self.drovel([archive], answers=["1"], preload="MISSING_CODECS", timeout=30)
                self.assertEqual(run.status, 1, run.stderr)
                self.assertEqual(run.dialogs(), [(("OK",), TEXT.unpackFailedText.format(archive), 1)])
                self.assertRegex(run.stderr, rb"drovel: lib(bz2|lzma|zstd)\.so[.0-9]*: cannot open shared object file")
                self.assertEqual(read(archive), before)

    def test_what_stays_after_remove_or_a_save_is_said(self):
        # A read-only directory of the user's, with another one in it, is
        # emptied and removed (after "Remove", and after a save that copied
        # it elsewhere), or saved read-only as it came (its write right is
        # only lent for the move); a mount point below the staging directory
        # (made by the tar stand-in) cannot be removed: "Remove" says so, and
        # a save across file systems whose copy is whole says that its first
        # copy stayed.
        readonly = ('"$REAL" "$@" || exit; mkdir -p ro/inner && echo x > ro/file && echo y > ro/inner/file && '
                    'chmod 0555 ro/inner ro')
        stuck = readonly + ' && mkdir stuck && mount -t tmpfs drovel-stuck stuck'
        # The user: a normal one for the read-only directory (root may write
        # anyway), root for the mount (no one else may mount).
        normal = None if ONE_UID else 65534
        cases = [
            ("Remove, a read-only directory", readonly, "tmpfs", ["0"], 0, None, normal),
            ("Remove, a mount point", stuck, "tmpfs", ["0", "1"], 1, TEXT.notRemovedText, None),
            ("Save across file systems, a mount point", stuck, "small", ["1", "1"], 1, TEXT.copiedButLeftText, None),
            ("Save across file systems, a read-only directory", readonly, "small", ["1", "1"], 0, None, normal),
            ("Save, a read-only directory", readonly, "tmpfs", ["1", "1"], 0, None, normal),
        ]
        for name, script, dist, answers, status, notice, user in cases:
            with self.subTest(name):
                set_dist("tmpfs", "360k" if dist == "small" else "64m")
                set_tar(script=script)
                files = dict(DISTRIBUTION, big=os.urandom(300 * 1024)) if dist == "small" else None
                run = self.drovel([self.archive(files=files)], answers=answers, user=user)
                self.assertEqual(run.status, status, (run.stderr, run.dialogs()))
                staging = self.staging_of(run)
                if notice is None:
                    self.assertFalse(os.path.exists(staging), "nothing stays")
                    if answers[0] == "1":
                        modes = [stat.S_IMODE(os.lstat("/usr/dist/" + d).st_mode) for d in ("ro", "ro/inner")]
                        self.assertEqual(modes, [0o555, 0o555], "saved as it came")
                elif dist == "small":
                    self.assertEqual(run.dialogs()[-1], (OK, notice.format("/usr/dist", staging), 1))
                    self.assertIn("big", os.listdir("/usr/dist"), "the copy is whole")
                else:
                    self.assertEqual(run.dialogs()[-1], (OK, notice.format(staging), 1))
                subprocess.run(["umount", "-l", os.path.join(staging, "stuck")], capture_output=True)

    def test_started_by_a_parent_that_ignores_children(self):
        # SIGCHLD ignored is inherited across exec; every command would seem
        # to fail if drovel kept it so.
        ignoring = ["python3", "-c", "import os, signal, sys; signal.signal(signal.SIGCHLD, signal.SIG_IGN); "
                    "os.execv(sys.argv[1], sys.argv[1:])"]
        archive = self.archive()
        run = self.drovel([archive], answers=["1", "1"], wrapper=ignoring)
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(len(run.instarra), 1, "the installation tool ran")
        self.assertEqual(tree("/usr/dist"), DISTRIBUTION_TREE)

    def test_rm_missing_or_removing_nothing(self):
        # "Remove" that removed nothing says so, also where rm reported
        # success; "Save" is whole without rm (only its empty staging
        # directory stays).
        cases = [("Remove, no rm", None, ["0", "1"], 1),
                 ("Remove, an rm that reports success and removes nothing", "exit 0", ["0", "1"], 1),
                 ("Save, no rm", None, ["1", "1"], 0)]
        for name, script, answers, status in cases:
            with self.subTest(name):
                set_dist("tmpfs")
                archive = self.archive()
                set_program("rm", script=script, present=script is not None)
                run = self.drovel([archive], answers=answers)
                set_program("rm")
                self.assertEqual(run.status, status, run.stderr)
                staging = self.staging_of(run)
                if name.startswith("Remove"):
                    self.assertTrue(whole(staging), "nothing removed, nothing lost")
                    self.assertEqual(run.dialogs()[-1], (OK, TEXT.notRemovedText.format(staging), 1))
                else:
                    self.assertEqual(tree("/usr/dist") - {os.path.basename(staging)}, DISTRIBUTION_TREE)

    def start(self, archive, script, env=None, trace=None):
        """Starts drovel in a process group of its own; with trace, its trace goes to that file."""
        e = {"PATH": "/usr/bin:/bin", "TEV_SCRIPT": script, "INSTARRA_RECORD": self.work + "/.instarra"}
        e.update(env or {})
        out = subprocess.DEVNULL
        if trace:
            e["DROVEL_DEBUG"] = ""
            out = open(trace, "wb")
        try:
            return subprocess.Popen([harness.BIN, archive], env=e, cwd=self.work, start_new_session=True,
                                    stdout=out, stderr=subprocess.DEVNULL)
        finally:
            if trace:
                out.close()

    def wait_for(self, condition, what):
        deadline = time.time() + 20
        while not condition():
            if time.time() > deadline:
                self.fail("timed out waiting for " + what)
            time.sleep(0.05)

    def test_killed_at_each_phase(self):
        record = self.work + "/.instarra"
        for phase in ("unpack", "installation tool", "keep question"):
            with self.subTest(phase):
                set_dist("tmpfs")
                if os.path.exists(record):
                    os.remove(record)
                set_tar(script='sleep 2; exec "$REAL" "$@"' if phase == "unpack" else None)
                archive = self.archive()
                before = read(archive)
                fifo = os.path.join(self.work, ".answers")
                if os.path.exists(fifo):
                    os.remove(fifo)
                os.mkfifo(fifo)
                keep_open = os.open(fifo, os.O_RDWR)  # a writer that never writes: the question waits
                env = {"INSTARRA_SLEEP_MS": "5000"} if phase == "installation tool" else {}
                trace = os.path.join(self.work, ".trace")
                proc = self.start(archive, fifo, env, trace)
                if phase == "unpack":
                    self.wait_for(lambda: self.staging_dirs("/usr/dist"), "the staging directory")
                    time.sleep(0.5)
                else:
                    self.wait_for(lambda: os.path.exists(record), "the installation tool")
                    time.sleep(0.5)
                os.kill(proc.pid, signal.SIGKILL)
                proc.wait()
                harness.end_group(proc.pid)  # the commands it had started
                os.close(keep_open)
                staging = os.path.join("/usr/dist", self.staging_dirs("/usr/dist")[0])
                with open(trace, "rb") as f:
                    self.assertIn(b"\ncomparing ", f.read(), "the trace is written as it goes: the room test's line")
                if phase == "unpack":
                    self.assertEqual(read(archive), before, "the archive is whole")
                else:
                    self.assertEqual(os.path.getsize(archive), 0)
                    self.assertTrue(whole(staging), "the staging tree is whole")


    def test_killed_while_the_feeder_feeds(self):
        # drovel alone is killed while its feeder hands tar the stream: before
        # tar reads anything (the feeder waits on a full pipe), and half-way.
        # Once tar reads on, the feeder and tar end by themselves, tar having
        # got the whole stream, and the download is whole.
        go, waiting = os.path.join(self.work, ".go"), os.path.join(self.work, ".waiting")
        wait = "touch %s; while [ ! -e %s ]; do sleep 0.05; done" % (waiting, go)
        files = dict(DISTRIBUTION, big=os.urandom(4 << 20))
        answers = os.path.join(self.work, ".answers")
        with open(answers, "w") as f:
            f.write("0\n")
        for phase, script in (("before tar reads", wait + '; exec "$REAL" "$@"'),
                              ("half-way", '{ dd bs=65536 count=1 iflag=fullblock 2>/dev/null; %s; cat; } | '
                                           '"$REAL" "$@"' % wait)):
            with self.subTest(phase):
                set_dist("tmpfs")
                for p in (go, waiting):
                    if os.path.exists(p):
                        os.remove(p)
                set_tar(script=script)
                archive = self.archive(files=files)
                before = read(archive)
                proc = self.start(archive, answers)
                self.wait_for(lambda: os.path.exists(waiting), "tar's stand-in")
                os.kill(proc.pid, signal.SIGKILL)
                proc.wait()
                open(go, "w").close()

                def group_ended():
                    try:
                        os.killpg(proc.pid, 0)
                        return False
                    except ProcessLookupError:
                        return True
                self.wait_for(group_ended, "the feeder and tar to end by themselves")
                self.assertEqual(read(archive), before, "the download is whole")
                staging = os.path.join("/usr/dist", self.staging_dirs("/usr/dist")[0])
                self.assertEqual(tree(staging), DISTRIBUTION_TREE | {"big"}, "tar got the whole stream")

    def test_transcript_is_whole_when_killed(self):
        record, transcript = self.work + "/.instarra", self.work + "/.transcript"
        script = self.work + "/.answers"
        with open(script, "w") as f:
            f.write("0\n")
        proc = self.start(self.archive(), script, {"INSTARRA_SLEEP_MS": "5000", "TEV_TRANSCRIPT": transcript})
        self.wait_for(lambda: os.path.exists(record), "the installation tool")
        os.kill(proc.pid, signal.SIGKILL)
        proc.wait()
        harness.end_group(proc.pid)
        with open(transcript) as f:
            events = [json.loads(line)["event"] for line in f]  # every line whole
        # The note's progress while the unpack ran, then the note down for the tool.
        self.assertEqual(events[:5] + events[-2:], ["app", "window", "setTitle", "post", "flush", "unpost", "flush"])
        self.assertEqual(set(events[5:-2]), {"progress"})


class BadInput(ScenarioCase):
    def test_archive_paths(self):
        directory = os.path.join(self.work, "a directory")
        os.mkdir(directory)
        fifo = os.path.join(self.work, "fifo")
        os.mkfifo(fifo)
        dangling = os.path.join(self.work, "dangling")
        os.symlink(os.path.join(self.work, "gone.tar"), dangling)
        long_path = "/tmp/" + "x" * 4995
        cases = [
            ("empty", "", "No such file or directory\n", None),
            ("directory", directory, None, TEXT.notAnArchiveText.format(directory)),
            ("fifo", fifo, None, TEXT.notAnArchiveText.format(fifo)),
            ("dangling symlink", dangling, dangling + ": No such file or directory\n", None),
            ("5,000 bytes", long_path, long_path + ": File name too long\n", None),
        ]
        for name, path, stderr, notice in cases:
            with self.subTest(name):
                run = self.drovel([path], answers=["1"], timeout=20)
                self.assertEqual(run.status, 1)
                if stderr is not None:
                    self.assertEqual(run.stderr.decode(), stderr)
                    self.assertEqual(run.dialogs(), [])
                else:
                    self.assertEqual(run.dialogs(), [((TEXT.okLabel,), notice, 1)])
                self.assertEqual(run.instarra, [])
                self.assertEqual(self.staging_dirs("/usr/dist") + self.staging_dirs(self.work), [])
        self.assertEqual(os.listdir(directory), [])

    def test_unreadable_archive(self):
        if os.geteuid() != 0:
            self.skipTest("needs root in the namespace to run as another user")
        set_dist("dir")
        archive = self.archive()
        before = read(archive)
        os.chmod(archive, 0)
        run = self.drovel([archive], answers=["1"], user=65534)
        os.chmod(archive, 0o644)
        self.assertEqual(run.status, 1)
        self.assertTrue(run.dialogs()[0][1].startswith(unpack_failed(archive)))
        self.assertEqual(read(archive), before)

    def test_members_that_point_outside(self):
        outside = os.path.join(self.work, "outside")
        os.mkdir(outside)
        archive = os.path.join(self.work, "evil.tar")
        with tarfile.open(archive, "w", format=tarfile.GNU_FORMAT) as t:
            def add(name, data=b"x", kind=tarfile.REGTYPE, link=""):
                info = tarfile.TarInfo(name)
                info.type, info.linkname, info.size = kind, link, len(data) if kind == tarfile.REGTYPE else 0
                t.addfile(info, io.BytesIO(data) if kind == tarfile.REGTYPE else None)
            add("README", b"fine")
            add(outside + "/absolute")
            add("../../../../../../.." + outside + "/dotdot")
            add("escape", kind=tarfile.SYMTYPE, link=outside)
            add("escape/through-link")
            add("hard", kind=tarfile.LNKTYPE, link=outside + "/victim")
        open(os.path.join(outside, "victim"), "w").close()
        run = self.drovel([archive], answers=["1", "1"])
        self.assertIn(run.status, (0, 1))
        self.assertEqual(sorted(os.listdir(outside)), ["victim"], "nothing written outside")
        self.assertEqual(os.path.getsize(os.path.join(outside, "victim")), 0)


class Limits(ScenarioCase):
    """A start made to hurt: descriptors closed, limits set low."""

    def test_standard_descriptors_closed_at_start(self):
        # The first files drovel opens would take numbers 0 to 2, and what it,
        # tar or the tool writes to standard output or error would land there.
        set_tar(script='echo "tar says" >&2; echo "tar says" ; exec "$REAL" "$@"')
        for name, answers in (("save", ["1", "1"]), ("remove", ["0"])):
            with self.subTest(name):
                set_dist("tmpfs")
                archive = self.archive()
                run = self.drovel([archive], answers=answers, wrapper=("sh", "-c", 'exec <&- >&- 2>&- "$@"', "sh"))
                self.assertEqual(run.status, 0)  # and its transcript holds nothing but its events
                self.assert_emptied(archive)
                if name == "save":
                    self.assertTrue(whole("/usr/dist"), tree("/usr/dist"))

    def test_file_size_limit(self):
        # tar may write no file of more than 64 KiB: the unpack fails, the
        # download stays whole, nothing is installed.
        files = dict(DISTRIBUTION, big=os.urandom(256 << 10))
        for name in ("dist.tar", "dist.tar.gz"):
            with self.subTest(name):
                set_dist("tmpfs")
                archive = self.archive(name="plain.tar", files=files)
                if name.endswith(".gz"):
                    with open(archive, "rb") as f, gzip.open(os.path.join(self.work, name), "wb") as g:
                        g.write(f.read())
                    archive = os.path.join(self.work, name)
                before = read(archive)
                run = self.drovel([archive], answers=["1"], wrapper=("prlimit", "--fsize=65536", "--"))
                self.assertEqual(run.status, 1, run.stderr)
                self.assert_unpack_failed(run, archive, text=TEXT.fileTooLargeText.format(archive))
                self.assertEqual(run.instarra, [])
                self.assertEqual(read(archive), before, "the download is whole")

    def test_few_processes(self):
        # Room for drovel, the feeder, the shell and tar, and for no thread
        # more, or one or two: a sound download installs, whatever its
        # format (the decoder makes fewer threads, down to none). The limit
        # counts every process of the user's: the run is a user's of its own.
        if ONE_UID:
            self.skipTest("the process limit counts all of a user's processes: it needs a uid of the test's own")
        own = 47612
        # More than the decoder hands on before it makes its threads.
        files = dict(DISTRIBUTION, big=os.urandom(3 << 20))
        plain = self.archive(name="plain.tar", files=files)
        for tool in ("gzip -c", "xz -T2 --block-size=1MiB -c", "xz --format=lzma -c", "zstd -q -c"):
            compressed = subprocess.run(tool.split() + [plain], capture_output=True, check=True).stdout
            for processes in (4, 5, 6):
                with self.subTest(tool=tool, nproc=processes):
                    set_dist("tmpfs")
                    archive = os.path.join(self.work, "dist.tar." + tool.split()[0])
                    with open(archive, "wb") as f:
                        f.write(compressed)
                    os.chown(archive, own, own)
                    run = self.drovel([archive], answers=["1", "1"], user=own,
                                      wrapper=("prlimit", "--nproc=%d" % processes, "--"))
                    self.assertEqual(run.status, 0, (run.stderr, run.dialogs()))
                    self.assertEqual(tree("/usr/dist"), DISTRIBUTION_TREE | {"big"})
                    self.assertEqual(read("/usr/dist/big"), files["big"])

    def test_few_descriptors(self):
        # With room for only a few open files, every run ends by itself with
        # the distribution installed or a notice, and the download whole
        # unless it was installed. (Below 5 the scripted back end cannot
        # hold its answers and its transcript open beside the download. The
        # sanitizers' own checks need a pipe of their own: under them the
        # lowest limits end in the sanitizer's report, not in drovel.)
        lowest = 8 if os.environ.get("DROVEL_SANITIZED") else 5
        for limit in range(lowest, 16):
            with self.subTest(nofile=limit):
                set_dist("tmpfs")
                archive = self.archive()
                before = read(archive)
                run = self.drovel([archive], answers=["0", "0", "0"],
                                  wrapper=("prlimit", "--nofile=%d" % limit, "--"))
                if run.status == 0 and run.instarra:
                    self.assert_emptied(archive)
                else:
                    self.assertEqual(read(archive), before, "the download is whole")
                    self.assertTrue(run.dialogs(), "a notice says why: %d %s %s" % (run.status, run.stdout, run.stderr))


if __name__ == "__main__":
    main()
