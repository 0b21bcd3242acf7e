"""Every failure told by its cause: the unpack's ends that no fallback
survives, the save's, the only copy on every way to remove it, the texts
without an installation tool, and what reaches standard error."""
import io
import os
import re
import shutil
import subprocess
import tarfile

from harness import DISTRIBUTION, ONE_UID, TEXT, ScenarioCase, main, mount_tmpfs, set_dist, set_instarra, set_tar, sh

KEEP = (TEXT.saveLabel, TEXT.removeLabel)
OK = (TEXT.okLabel,)
RETRY = (TEXT.tryAgainLabel,)
NOBODY = 65534
CO_USER = 4321  # another user of the workstation
NPROC_USER = 4322  # a uid of the test's own: the process limit counts all of a user's processes


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tar_bytes(files):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as t:
        for name, data in files.items():
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = 0o644
            t.addfile(info, io.BytesIO(data))
    return out.getvalue()


def damaged_member(files):
    """A tar whose second member's header checksum is wrong."""
    data = bytearray(tar_bytes(files))
    first = 512 + (len(next(iter(files.values()))) + 511) // 512 * 512
    data[first + 148:first + 156] = b"0000000\0"
    return bytes(data)


class Causes(ScenarioCase):
    def test_unpack_ends_that_no_fallback_survives(self):
        # Each cause gets its own text with its facts, status 1, the
        # download whole, and a partial tree named where it stays.
        big = os.urandom(300 * 1024)
        whole = tar_bytes({"README": b"read me\n", "big": big, "after": b"after\n"})
        cases = [
            ("a download cut short", lambda a: whole[:len(whole) // 2], True, None),
            ("a damaged member", lambda a: damaged_member({"README": b"read me\n", "big": big}), False, None),
        ]
        for name, make, early, text in cases:
            with self.subTest(name):
                set_dist("tmpfs")
                archive = os.path.join(self.work, "dist.tar")
                data = make(archive)
                with open(archive, "wb") as f:
                    f.write(data)
                run = self.drovel([archive], answers=["1"])
                self.assertEqual(run.status, 1, run.stderr)
                for left in self.assert_unpack_failed(run, archive, ends_early=early, text=text):
                    shutil.rmtree(left)
                self.assertEqual(read(archive), data, "the download is whole")
                self.assertEqual(run.instarra, [])

    def test_no_memory_for_the_formats_least_window(self):
        # An xz stream of a 64 MiB dictionary (xz -9) where the process may
        # have 60 MB: the limit is told, not a damaged archive; the same
        # limit unpacks a gzip download.
        if os.environ.get("DROVEL_SANITIZED"):
            self.skipTest("the sanitizers reserve more address space than the limit allows")
        plain = self.archive(files={"README": b"read me\n", "big": os.urandom(1 << 20)})
        xz = plain + ".xz"
        subprocess.run(["xz", "-9", "-k", plain], check=True)
        limit = ("prlimit", "--as=%d" % (60 << 20), "--")
        for archive, status in ((xz, 1), (plain, 0)):
            with self.subTest(os.path.basename(archive)):
                set_dist("tmpfs")
                before = read(archive)
                run = self.drovel([archive], answers=["0"], wrapper=limit)
                self.assertEqual(run.status, status, run.stderr)
                if status:
                    self.assert_unpack_failed(run, archive, text=TEXT.noMemoryText.format(archive))
                    self.assertEqual(read(archive), before, "the download is whole")

    def test_tar_that_cannot_write_a_sound_archive(self):
        # tar fails (as on a disk error or a quota statfs does not show) after
        # reading a sound archive to its end: told as what tar could not
        # write, the archive sound, not as a damaged one.
        set_dist("tmpfs")
        set_tar(script='"$REAL" "$@"; exit 2')
        self.addCleanup(set_tar)
        archive = self.archive()
        before = read(archive)
        run = self.drovel([archive], answers=["1"])
        self.assertEqual(run.status, 1, run.stderr)
        for left in self.assert_unpack_failed(run, archive, text=TEXT.notWrittenText.format(archive)):
            shutil.rmtree(left)
        self.assertEqual(read(archive), before)

    def test_damaged_archive_in_small_places_is_told_damaged(self):
        # Two 1 MiB places, a 3 KB archive whose second member is damaged:
        # the place did not fill, so the notice is the damaged archive's and
        # the search does not go on.
        set_dist("tmpfs", "1m")
        small = os.path.join(self.work, "small")
        mount_tmpfs(small, "1m")
        data = damaged_member({"README": b"r" * 1000, "doc": b"d" * 1000})
        archive = os.path.join(small, "dist.tar")
        with open(archive, "wb") as f:
            f.write(data)
        run = self.drovel([archive], answers=["1"])
        self.assertEqual(run.status, 1, run.stderr)
        self.assert_unpack_failed(run, archive)
        self.assertEqual(read(archive), data)

    def test_no_process_for_the_unpack(self):
        if ONE_UID or os.geteuid() != 0:
            self.skipTest("needs a uid of the test's own: the process limit counts all of a user's processes")
        set_dist("tmpfs")
        archive = self.archive()
        before = read(archive)
        run = self.drovel([archive], answers=["1"], user=NPROC_USER, wrapper=("prlimit", "--nproc=1", "--"))
        self.assertEqual(run.status, 1, run.stderr)
        self.assert_unpack_failed(run, archive, text=TEXT.noProcessesText.format(archive))
        self.assertEqual(read(archive), before)

    def test_co_users_entry_in_a_sticky_usr_dist(self):
        # Another user saved a distribution with a README into the shared
        # /usr/dist; this user's save places the rest, says what stayed and
        # why, and gives the choice back in the named form: nothing stays in
        # /usr/dist under a generated name, the co-user's README is theirs.
        if ONE_UID:
            self.skipTest("a co-user exists only where more than one uid is mapped")
        for where in ("the same file system", "another file system"):
            with self.subTest(where):
                if where == "the same file system":
                    set_dist("tmpfs")
                    home = self.work
                else:
                    set_dist("tmpfs", "8m")
                    home = os.path.join(self.work, "home")
                    mount_tmpfs(home)
                    os.chmod(home, 0o755)
                    os.chown(home, NOBODY, NOBODY)
                theirs = os.path.join("/usr/dist", "README")
                with open(theirs, "wb") as f:
                    f.write(b"the co-user's\n")
                os.chown(theirs, CO_USER, CO_USER)
                archive = self.archive(where=home)
                os.chmod(archive, 0o666)
                kept = os.path.join(home, "mine")
                big = where == "another file system"
                if big:  # the room test sends it beside the download
                    archive = self.archive(where=home, files=dict(DISTRIBUTION, big=os.urandom(7 << 20)))
                    os.chmod(archive, 0o666)
                run = self.drovel([archive], answers=["1", "1", "1", "1 " + kept, "1"], user=NOBODY)
                self.assertEqual(run.status, 0, run.stderr)
                staging = run.instarra[0][2]
                self.assertEqual(os.path.dirname(staging), "/usr/dist" if not big else home)
                dialogs = run.dialogs()
                self.assertEqual(dialogs[1], (OK, TEXT.notAllMovedInto.format("/usr/dist", staging) + "\n\n" +
                                              TEXT.movedTakenByOther.format("/usr/dist", "README"), 1))
                self.assertEqual(dialogs[2], (KEEP, TEXT.namedKeepQuestion.format(staging), 1))
                self.assertEqual(dialogs[3], (OK, TEXT.keptText.format(kept), 1))
                self.assertEqual(read(theirs), b"the co-user's\n")
                self.assertEqual(read(os.path.join(kept, "README")), DISTRIBUTION["README"])
                self.assertEqual([n for n in os.listdir("/usr/dist") if re.fullmatch(r"dist\w{6}", n)], [],
                                 "nothing under a generated name in the shared place")
                if big:
                    sh("umount", home)

    def test_chosen_place_without_the_right_to_write(self):
        if ONE_UID:
            self.skipTest("root's directory is writable where only one uid is mapped")
        set_dist("absent")
        locked = "/usr/locked"
        os.makedirs(locked, exist_ok=True)
        os.chmod(locked, 0o755)
        home = os.path.join(self.work, "nobody")
        os.mkdir(home)
        os.chown(home, NOBODY, NOBODY)
        archive = self.archive(where=home)
        os.chmod(archive, 0o666)
        run = self.drovel([archive], answers=["1", "1 " + locked, "1", "1", "1"], user=NOBODY)
        self.assertEqual(run.status, 0, (run.dialogs(), run.stdout))
        staging = run.instarra[0][2]
        self.assertEqual(run.dialogs()[1], (RETRY, TEXT.nothingMovedText.format(locked) + "\n\n" +
                                            TEXT.moveNoRight.format(locked), 1))
        self.assertEqual(run.dialogs()[2], (OK, TEXT.keptText.format(staging), 1), "the chooser came again")
        self.assertEqual(os.listdir(locked), [])

    def test_only_copy_on_every_way_to_remove_it(self):
        # The tool failed and the download is emptied: "Yes, I'm sure" after
        # a cancelled chooser asks the only-copy question too; its "Keep it"
        # brings the keep question back.
        set_dist("absent")
        cases = [("Remove anyway", ["1", "0", "0", "0"], 0, False),
                 ("Keep it, then Save", ["1", "0", "0", "1", "1", "1", "1"], 0, True)]
        for name, answers, status, kept in cases:
            with self.subTest(name):
                archive = self.archive()
                run = self.drovel([archive], answers=answers, env={"INSTARRA_EXIT": "3"})
                self.assertEqual(run.status, status, run.stderr)
                staging = run.instarra[0][2]
                only = TEXT.onlyCopyText.format(archive, staging)
                texts = [d[1] for d in run.dialogs()]
                self.assertEqual(texts[:3], [TEXT.namedKeepQuestion.format(staging), TEXT.reallyDiscard, only])
                self.assertEqual(os.path.exists(staging), kept)
                if kept:
                    self.assertEqual(texts[3:], [TEXT.namedKeepQuestion.format(staging), TEXT.keptText.format(staging)])
                    shutil.rmtree(staging)
                self.assert_emptied(archive)

    def test_texts_without_an_installation_tool(self):
        # Without the tool nothing sends the user to it; with it the texts
        # are as they always were.
        damaged = damaged_member({"README": b"read me\n", "doc": b"doc\n"})
        for present in (False, True):
            with self.subTest(tool=present):
                set_instarra(present)
                set_dist("absent")
                archive = os.path.join(self.work, "damaged.tar")
                with open(archive, "wb") as f:
                    f.write(damaged)
                run = self.drovel([archive], answers=["1"])
                text = (TEXT.unpackFailedText if present else TEXT.unpackFailedNoTool).format(archive)
                for left in self.assert_unpack_failed(run, archive, where=self.work, text=text):
                    shutil.rmtree(left)
                archive = self.archive()
                run = self.drovel([archive], answers=["1", "1", "1"])
                self.assertEqual(run.status, 0, run.stderr)
                staging = run.dialogs()[0][1].split(" ")[1]
                kept = (TEXT.keptText if present else TEXT.keptNoTool).format(staging)
                self.assertEqual(run.dialogs()[-1], (OK, kept, 1))
                shutil.rmtree(staging)
        set_instarra(True)

    def test_standard_error_says_what_a_user_needs(self):
        # A save into a place that fills: a few of cp's lines and their
        # count, not one for each file. (Their bytes fit the room, what each
        # takes there does not: the room test lets the copy start.)
        set_dist("absent")
        set_dist("tmpfs", "256k")
        files = {"f%03d" % i: b"x" for i in range(300)}
        archive = self.archive(files=files)
        run = self.drovel([archive], answers=["1", "1", "0"], debug=False)
        lines = run.stderr.decode(errors="replace").splitlines()
        cp = [l for l in lines if "cp:" in l]
        self.assertLessEqual(len(cp), 5, lines)
        self.assertTrue(any(re.fullmatch(r"drovel: \d+ more lines like these", l) for l in lines), lines)

    def test_nothing_of_tar_after_a_cancel(self):
        set_dist("tmpfs")
        archive = self.archive(files={"big%d" % i: os.urandom(1 << 20) for i in range(8)})
        before = read(archive)
        run = self.drovel([archive], env={"TEV_CANCEL_AT": "0"}, debug=False)
        self.assertEqual(run.status, 1, run.stderr)
        self.assertEqual(run.dialogs(), [], "no notice after a Cancel")
        self.assertEqual(run.stderr, b"", "nothing of tar's")
        self.assertEqual(read(archive), before)


if __name__ == "__main__":
    main()
