"""Runs that share a place's room: each run holds what it may still write
there (an unpack, or a save that copies into /usr/dist), and the room test
of another run counts the place's free room less what live holds claim; a
hold whose run is gone counts for nothing and is removed; nothing of the
holds stays when the runs have ended."""
import fcntl
import os
import shlex

import harness
from harness import TEXT, ScenarioCase, main, make_archive, set_dist, set_program, set_tar

BIG = {"top/data": b"x" * (300 << 10)}  # needs 1.3 x 300 KiB: a 600 KiB /usr/dist holds one
HOLD = ".drovel-hold-"


def content(path):
    with open(path, "rb") as f:
        return f.read()


def drovel_files(where):
    return sorted(n for n in os.listdir(where) if n.startswith(".drovel"))


class SharedRoom(ScenarioCase):
    def setUp(self):
        super().setUp()
        set_dist("tmpfs", size="600k")

    def archive_in(self, name):
        where = os.path.join(self.work, name)
        os.makedirs(where, exist_ok=True)
        return make_archive(os.path.join(where, "dist.tar"), BIG)

    def test_a_run_that_meets_a_hold_goes_on_at_once(self):
        # The first run's tar stand-in runs a second drovel on another
        # download while the first holds its room in /usr/dist, then unpacks:
        # the second finds /usr/dist held and unpacks beside its download;
        # neither starts over, both trees whole.
        first, second = self.archive_in("a"), self.archive_in("b")
        marker = os.path.join(self.work, ".second-ran")
        out = os.path.join(self.work, ".second-out")
        env = ("TEV_SCRIPT=%s TEV_TRANSCRIPT=%s INSTARRA_RECORD=%s INSTARRA_TRANSCRIPT=%s" %
               tuple(shlex.quote(os.path.join(self.work, n)) for n in
                     (".script-b", ".transcript-b", ".instarra-b", ".transcript-b")))
        with open(os.path.join(self.work, ".script-b"), "w") as f:
            f.write("0\n")  # Remove
        os.chmod(os.path.join(self.work, ".script-b"), 0o644)
        set_tar(script='if mkdir %s 2>/dev/null; then env %s %s %s < /dev/null > %s 2>&1; fi; exec "$REAL" "$@"' %
                (marker, env, harness.BIN, shlex.quote(second), out))
        run = self.drovel([first], answers=["0"])
        self.assertEqual(run.status, 0, run.stderr)
        with open(out) as f:
            said = f.read()
        other = harness.Run(type("P", (), {"returncode": 0, "stdout": said.encode(), "stderr": b""}),
                            [], os.path.join(self.work, ".instarra-b"))
        self.assertRegex(self.staging_of(run), r"^/usr/dist/dist[A-Za-z0-9]{6}$", run.stdout)
        self.assertRegex(self.staging_of(other), "^%s/dist[A-Za-z0-9]{6}$" % os.path.dirname(second), said)
        self.assertIn("other runs hold ", said)
        self.assertIn("First tmpdir /usr/dist didn't work", said)
        self.assertNotIn("removing", said.lower(), "the second run started over")
        self.assertEqual(drovel_files("/usr/dist"), [], "a hold or the room's lock stayed")

    def test_holds_whose_run_is_gone_or_lives(self):
        # A hold left by a run that is gone (its lock free) claims the whole
        # place: it counts for nothing and is removed. The same hold kept
        # locked by a live holder sends the run on, and stays the holder's.
        for live in (False, True):
            with self.subTest("live" if live else "left"):
                set_dist("tmpfs", size="600k")
                hold = os.path.join("/usr/dist", HOLD + "Left01")
                with open(hold, "w") as f:
                    f.write("%20d %20d\n" % (10 << 30, 1000))
                with open("/usr/dist/.drovel-room", "w") as f:
                    f.write(HOLD + "Left01\n")
                os.chmod("/usr/dist/.drovel-room", 0o666)
                holder = open(hold)
                if live:
                    fcntl.flock(holder, fcntl.LOCK_EX)
                else:
                    holder.close()
                try:
                    archive = self.archive_in("live" if live else "left")
                    run = self.drovel([archive], answers=["0"])
                    self.assertEqual(run.status, 0, run.stderr)
                    where = os.path.dirname(archive) if live else "/usr/dist"
                    self.assertRegex(self.staging_of(run), "^%s/dist[A-Za-z0-9]{6}$" % where, run.stdout)
                    self.assertEqual(drovel_files("/usr/dist"), [HOLD + "Left01", ".drovel-room"] if live else [])
                finally:
                    holder.close()

    def test_a_save_into_usr_dist_holds_what_it_copies(self):
        # Another run holds 400 KiB of /usr/dist: this run is sent on to its
        # download's folder. While the holder lives, the save into /usr/dist
        # is refused for room, with the figures less the hold; so is a name
        # chosen in /usr/dist in the named keep question's chooser, and the
        # next name, elsewhere, keeps it. Once the hold is gone (removed
        # while this run unpacks) the save copies it there, holding the
        # tree's bytes while cp runs, and leaves nothing of its hold.
        megabytes = lambda n: ("%.1f" if n < 10e6 else "%.0f") % (n / 1e6) + " MB"
        during = os.path.join(self.work, ".during-copy")
        set_program("cp", script='for h in /usr/dist/%s*; do echo "$h $(cat "$h")"; done > %s; exec "$REAL" "$@"' %
                    (HOLD, shlex.quote(during)))
        for live in (True, False):
            with self.subTest("held" if live else "hold gone"):
                set_dist("tmpfs", size="600k")
                hold = os.path.join("/usr/dist", HOLD + "Held01")
                holder = open(hold, "w")
                try:
                    holder.write("%20d %20d\n" % (400 << 10, 10))
                    holder.flush()
                    fcntl.flock(holder, fcntl.LOCK_EX)
                    archive = self.archive_in("held" if live else "gone")
                    kept = os.path.join(self.work, "kept-" + ("held" if live else "gone"))
                    if not live:
                        set_tar(script='rm -f %s; exec "$REAL" "$@"' % shlex.quote(hold))
                    # Save; held: the notice, the named question's Save, the
                    # chooser's name in /usr/dist, its notice, the chooser's
                    # kept, its notice. Gone: the saved notice.
                    run = self.drovel([archive], answers=["1", "1", "1", "1 /usr/dist/mine", "1", "1 " + kept, "1"])
                    self.assertEqual(run.status, 0, run.stderr)
                    staging = self.staging_of(run)
                    self.assertRegex(staging, "^%s/dist[A-Za-z0-9]{6}$" % os.path.dirname(archive), run.stdout)
                    messages = [m for _, m, _ in run.dialogs()]
                    if live:
                        fs = os.statvfs("/usr/dist")
                        free = fs.f_bavail * fs.f_frsize - (400 << 10)
                        why = "There is not enough room in %s: it needs %s, %s are free."
                        figures = (megabytes(300 << 10), megabytes(free))
                        self.assertEqual(messages[1:], [
                            TEXT.nothingMovedInto.format("/usr/dist", staging) + "\n\n" + why % (("/usr/dist",) + figures),
                            TEXT.namedKeepQuestion.format(staging),
                            TEXT.nothingMovedText.format("/usr/dist/mine") + "\n\n" +
                            why % (("/usr/dist/mine",) + figures),
                            TEXT.keptText.format(kept)])
                        self.assertFalse(os.path.exists(during), "the save copied into /usr/dist")
                        self.assertEqual(content(os.path.join(kept, "top/data")), BIG["top/data"])
                        self.assertEqual(sorted(os.listdir("/usr/dist")), [HOLD + "Held01", ".drovel-room"])
                    else:
                        self.assertEqual(messages[1:], [TEXT.savedText.format("/usr/dist")])
                        with open(during) as f:
                            copying = f.read().split()
                        self.assertEqual(len(copying), 3, "no hold of its own while it copied")
                        self.assertNotEqual(copying[0], hold)
                        self.assertEqual(int(copying[1]), 300 << 10)
                        self.assertEqual(content("/usr/dist/top/data"), BIG["top/data"])
                        self.assertEqual(drovel_files("/usr/dist"), [], "its hold or the room's lock stayed")
                finally:
                    holder.close()


if __name__ == "__main__":
    main()
