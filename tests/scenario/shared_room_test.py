"""Runs that share a place's room: each run holds what it may still write
there, and the room test of another run counts the place's free room less
what live holds claim; a hold whose run is gone counts for nothing and is
removed; nothing of the holds stays when the runs have ended."""
import fcntl
import os
import shlex

import harness
from harness import ScenarioCase, main, make_archive, set_dist, set_tar

BIG = {"top/data": b"x" * (300 << 10)}  # needs 1.3 x 300 KiB: a 600 KiB /usr/dist holds one
HOLD = ".drovel-hold-"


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


if __name__ == "__main__":
    main()
