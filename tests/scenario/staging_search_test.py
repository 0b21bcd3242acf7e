"""The staging search of the built program: candidates, room test, questions."""
import os
import re
import stat

import harness
from harness import (DISTRIBUTION_TREE, ONE_UID, TEXT, ScenarioCase, main, mount_tmpfs, set_dist, set_tar, tree)

ASK = (TEXT.cancelLabel, TEXT.chooseAnotherLabel)
NOBODY = 65534


def comparing(line):
    m = re.fullmatch(r"comparing (\d+) against (\d+) = (\d+) \* (\d+)", line)
    assert m, line
    size, f, bfree, bsize = map(int, m.groups())
    assert f == bfree * bsize, line
    return size


class StagingSearch(ScenarioCase):
    def test_room_in_usr_dist(self):
        archive = self.archive()
        run = self.drovel([archive, "ignored", "too"], answers=["0"])
        self.assertEqual(run.status, 0, run.stderr)
        lines = run.stdout.decode().split("\n")
        self.assertEqual(lines[0], "%s %s ignored too " % (harness.BIN, archive))
        self.assertEqual(comparing(lines[1]), 10240)
        st = os.statvfs("/usr/dist")
        self.assertEqual(lines[1].split(" = ")[1], "%d * %d" % (st.f_bfree, st.f_bsize))
        staging = run.instarra[0][2]
        self.assertRegex(staging, r"^/usr/dist/dist[A-Za-z0-9]{6}$")
        self.assertEqual(run.kinds()[:5], ["app", "window", "setTitle", "post", "flush"])
        self.assertEqual(run.events[3]["message"], TEXT.busyMessage)
        self.assertEqual(run.events[3]["mode"], "passive")
        self.assertEqual(run.dialogs(), [((TEXT.saveLabel, TEXT.removeLabel), TEXT.keepQuestion, 0)])

    def test_room_counts_every_free_block(self):
        # Blocks that only root may use still count: the room test takes
        # f_bfree, not f_bavail (a preloaded statfs reports none available).
        archive = self.archive()
        run = self.drovel([archive], answers=["0"], preload="FAKE_STATFS")
        self.assertEqual(run.status, 0, run.stderr)
        self.assertRegex(run.instarra[0][2], r"^/usr/dist/dist[A-Za-z0-9]{6}$")
        st = os.statvfs("/usr/dist")
        self.assertEqual(run.stdout.decode().split("\n")[1].split(" = ")[1], "%d * %d" % (st.f_bfree, st.f_bsize))

    def test_start_directory_that_cannot_be_named(self):
        # A start directory that no longer exists: an absolute archive path
        # needs none; a relative one cannot be made absolute.
        gone = os.path.join(self.work, "gone")
        archive = self.archive()
        for path, status in ((archive, 0), (os.path.relpath(archive, self.work), 1)):
            with self.subTest(path):
                run = self.drovel([path], answers=["0"], wrapper=[
                    "sh", "-c", 'mkdir "$0" && cd "$0" && rmdir "$0" && exec "$@"', gone])
                self.assertEqual(run.status, status, run.stderr)
                if status == 0:
                    self.assert_emptied(archive)
                else:
                    self.assertIn(b"drovel: getcwd: ", run.stderr)
                    self.assertEqual(run.events, [], "nothing created")

    def test_first_candidate_failures_are_traced_only(self):
        cases = [
            ("ro", "64m", TEXT.candidateNotWritable.format("/usr/dist"), None),
            ("tmpfs", "8k", TEXT.candidateNoRoom.format("/usr/dist"), None),
            ("absent", None, TEXT.candidateMissing.format("/usr/dist"), None),
            # Writable by others (or a shared group) without the sticky bit:
            # a co-user could swap the staging directory.
            ("tmpfs", None, TEXT.candidateUntrusted.format("/usr/dist"), 0o777),
            ("tmpfs", None, TEXT.candidateUntrusted.format("/usr/dist"), 0o775),
        ]
        for kind, size, failure, mode in cases:
            with self.subTest(kind=kind, mode=mode):
                set_dist(kind, size or "64m")
                if mode is not None:
                    os.chmod("/usr/dist", mode)
                archive = self.archive(files={"big": os.urandom(64 * 1024)})
                run = self.drovel([archive], answers=["0"])
                self.assertEqual(run.status, 0, run.stderr)
                lines = run.stdout.decode().split("\n")
                fallback_line = "First tmpdir /usr/dist didn't work (%s) -- trying %s" % (failure, self.work)
                self.assertIn(fallback_line, lines)
                self.assertEqual(os.path.dirname(run.instarra[0][2]), self.work)
                self.assertNotIn(ASK, [d[0] for d in run.dialogs()])

    def test_co_user_cannot_swap_the_staging_directory(self):
        # A co-user (uid 1234, at a fixed point: the tar stand-in, while the
        # unpack runs) tries to rename the new staging directory away in a
        # shared, sticky /usr/dist and to put a tree of their own there.
        if ONE_UID:
            self.skipTest("a co-user exists only where the namespace maps more than one uid")
        os.chmod("/usr/dist", 0o1777)
        set_tar(script='d=$(pwd); setpriv --reuid 1234 --regid 1234 --clear-groups sh -c '
                       '\'mv "$1" "$1.moved" && mkdir "$1" && echo theirs > "$1/theirs"\' co-user "$d" 2>/dev/null; '
                       'echo "swap status $?" > %s/.swap; exec "$REAL" "$@"' % self.work)
        run = self.drovel([self.archive()], answers=["1", "1"])
        self.assertEqual(run.status, 0, run.stderr)
        with open(os.path.join(self.work, ".swap")) as f:
            self.assertNotEqual(f.read().strip(), "swap status 0", "the swap failed")
        self.assertEqual(tree("/usr/dist"), DISTRIBUTION_TREE, "the real distribution, and nothing of theirs")

    def test_place_reached_through_a_link(self):
        # The download's folder reached through a symbolic link. Another
        # user's link is a place others can change: refused. The user's own
        # link is resolved once: repointed while tar runs (at a fixed point,
        # the tar stand-in), the tool still gets the directory the rule
        # checked, and the dialogs name it.
        set_dist("absent")
        mine = os.path.join(self.work, "mine")
        elsewhere = os.path.join(self.work, "elsewhere")
        os.mkdir(mine)
        os.mkdir(elsewhere)
        link = os.path.join(self.work, "link")
        os.symlink(mine, link)
        self.archive(where=mine)
        archive = os.path.join(link, "dist.tar")
        set_tar(script='ln -sfn %s %s; exec "$REAL" "$@"' % (elsewhere, link))
        run = self.drovel([archive], answers=["0"])
        self.assertEqual(run.status, 0, run.stderr)
        staging = self.staging_of(run)
        self.assertEqual(os.path.dirname(staging), mine)
        self.assertEqual(run.dialogs(), [((TEXT.saveLabel, TEXT.removeLabel), TEXT.namedKeepQuestion.format(staging), 0)])
        self.assertEqual(os.listdir(elsewhere), [])
        set_tar()
        if ONE_UID:
            return  # another user's link needs a second uid
        os.remove(link)
        os.symlink(mine, link)
        os.lchown(link, 1234, 1234)
        run = self.drovel([archive], answers=["1"])
        self.assertEqual(run.status, 1, run.stderr)
        self.assertEqual(run.dialogs(), [(ASK, TEXT.candidateUntrusted.format(link), 1)])
        self.assertEqual(self.staging_dirs(mine), [])

    def test_members_found_too_many_for_the_next_place(self):
        # /usr/dist has room for the bytes but not the inodes: the unpack is
        # stopped there, and what it found (3,500 entries) is what the room
        # test takes next: the archive's directory, with inodes for 2,000,
        # is refused without another unpack (tar runs once).
        set_dist("absent")
        os.mkdir("/usr/dist")
        harness.sh("mount", "-t", "tmpfs", "-o", "size=64m,nr_inodes=4096,mode=1777", "drovel-dist", "/usr/dist")
        small = os.path.join(self.work, "few inodes")
        os.mkdir(small)
        harness.sh("mount", "-t", "tmpfs", "-o", "size=64m,nr_inodes=2000,mode=1777", "drovel-fs", small)
        archive = self.archive(files={"f%04d" % i: b"x" for i in range(3500)}, where=small)
        runs = os.path.join(self.work, ".tar-runs")
        set_tar(script='echo run >> %s; exec "$REAL" "$@"' % runs)
        run = self.drovel([archive], answers=["1"])
        self.assertEqual(run.status, 1, run.stderr)
        self.assertEqual(run.dialogs(), [(ASK, TEXT.candidateNoRoom.format(small), 1)])
        with open(runs) as f:
            self.assertEqual(len(f.read().split()), 1, "no second unpack where the members cannot fit")
        self.assertEqual(self.staging_dirs("/usr/dist") + self.staging_dirs(small), [])

    def test_archive_directory_fails_too(self):
        set_dist("absent")
        small = os.path.join(self.work, "small")
        mount_tmpfs(small, "1m")
        archive = self.archive(files={"big": os.urandom(700 * 1024)}, where=small)
        fs = os.statvfs(small)
        self.assertLess(fs.f_bfree * fs.f_bsize, 1.3 * os.path.getsize(archive), "the archive's directory has no room")
        good = os.path.join(self.work, "good")
        os.mkdir(good)
        no_room = TEXT.candidateNoRoom.format(small)
        shared = os.path.join(self.work, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o777)
        # The whole table of answers is the staging search's own test; here
        # the way on to the installation tool, and the way out before any
        # unpack.
        cases = [
            ("a place that others can change, then good", ["0", "1 " + shared, "0", "1 " + good, "0"], 0,
             [(ASK, no_room, 0), (ASK, TEXT.candidateUntrusted.format(shared), 0)], [small, shared]),
            ("cancel", ["1"], 1, [(ASK, no_room, 1)], None),
        ]
        for name, answers, status, questions, choosers in cases:
            with self.subTest(name):
                archive = self.archive(files={"big": os.urandom(700 * 1024)}, where=small)  # afresh: a run empties it
                run = self.drovel([archive], answers=answers)
                self.assertEqual(run.status, status, run.stderr)
                asked = [d for d in run.dialogs() if d[0] == ASK]
                self.assertEqual(asked, questions)
                starts = [(e["directory"], e["selection"]) for e in run.events
                          if e["event"] == "post" and e["kind"] == "fileSelection"]
                if choosers is not None:
                    self.assertEqual(starts, [(os.path.dirname(c), c) for c in choosers])
                if name.endswith("good"):
                    self.assertEqual(os.path.dirname(run.instarra[0][2]), good)
                else:
                    self.assertGreater(os.path.getsize(archive), 700 * 1024, "not emptied without an unpack")
                if not name.endswith("good"):
                    self.assertNotIn("unpost", run.kinds(), "the note stays up to the end")

    def test_relative_archive_path(self):
        # As a file manager passes it: every dialog names absolute paths,
        # the staging directory beside the download.
        set_dist("absent")
        self.archive("a.tar")
        for given in ("a.tar", "./a.tar"):
            with self.subTest(given):
                run = self.drovel([given], answers=["0"])
                self.assertEqual(run.status, 0, run.stderr)
                self.assertIn("First tmpdir /usr/dist didn't work (/usr/dist doesn't exist) -- trying " + self.work,
                              run.stdout.decode())
                staging = run.instarra[0][2]
                self.assertEqual(os.path.dirname(staging), os.path.realpath(self.work))
                self.assertEqual(run.dialogs(), [((TEXT.saveLabel, TEXT.removeLabel),
                                                  TEXT.namedKeepQuestion.format(staging), 0)])
                self.assertEqual(self.staging_dirs(self.work), [], "Remove took it away")
                self.archive("a.tar")

    def test_archive_that_names_nothing(self):
        missing = os.path.join(self.work, "missing.tar")
        run = self.drovel([missing], answers=[])
        self.assertEqual(run.status, 1)
        self.assertEqual(run.stderr.decode(), missing + ": No such file or directory\n")
        self.assertEqual(run.kinds(), ["app", "window", "setTitle", "post", "flush"])
        self.assertEqual(os.listdir("/usr/dist"), [])

    def test_usage(self):
        for debug, stdout in ((True, harness.BIN + " \n"), (False, "")):
            run = self.drovel([], debug=debug)
            self.assertEqual(run.status, 1)
            self.assertEqual(run.stdout.decode(), stdout)
            self.assertEqual(run.stderr.decode(), "Usage: %s tar_file\n" % harness.BIN)
            self.assertEqual(run.events, [], "no application object, no window")

    def test_no_trace_without_the_switch(self):
        run = self.drovel([self.archive()], answers=["0"], debug=False)
        self.assertEqual((run.status, run.stdout), (0, b""))

    def test_umask_without_owner_search_right(self):
        if os.geteuid() != 0:
            self.skipTest("needs root in the namespace to run as another user")
        set_dist("dir")
        archive = self.archive()
        os.chmod(archive, 0o644)
        run = self.drovel([archive], answers=["1"], user=NOBODY, umask=0o100)
        self.assertEqual(run.status, 1, run.stderr)
        self.assertIn("First tmpdir /usr/dist didn't work (Can't write to directory /usr/dist)",
                      run.stdout.decode())
        self.assertEqual(run.dialogs(), [(ASK, TEXT.candidateNotWritable.format(self.work), 1)])
        for where in ("/usr/dist", self.work):
            left, = self.staging_dirs(where)
            mode = os.stat(os.path.join(where, left)).st_mode
            self.assertEqual(stat.S_IMODE(mode), 0o655)


if __name__ == "__main__":
    main()
