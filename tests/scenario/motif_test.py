"""Whole runs with the real Motif dialogs on a private Xvfb, answered with the
keyboard through XTest (xdotool)."""
import os
import shutil
import subprocess
import time

import harness
from harness import (DISTRIBUTION_TREE, ScenarioCase, Xvfb, main, set_dist, set_tar, skip_all, tree)

WAIT = 20  # seconds: bound on every wait for a window or an exit


XVFB = None


def xdo(*args):
    return subprocess.run(["xdotool"] + list(args), capture_output=True, text=True,
                          env={"DISPLAY": XVFB.display, "PATH": "/usr/bin:/bin"})


def visible(classname):
    r = xdo("search", "--onlyvisible", "--classname", "^%s$" % classname)
    return [w for w in r.stdout.split()]


class MotifRun(ScenarioCase):
    """Starts drovel on the Xvfb and answers its dialogs one by one."""

    def start(self, args):
        self.seen = set()
        e = {"PATH": "/usr/bin:/bin", "DISPLAY": XVFB.display, "INSTARRA_RECORD": self.work + "/.instarra"}
        e.update(harness.sanitizer_env())
        self.proc = subprocess.Popen(["/usr/bin/env"] + ["%s=%s" % kv for kv in e.items()] +
                                     [os.environ["DROVEL_BIN"]] + args, env=e, cwd=self.work,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def next_dialog(self, classname):
        """Waits for a newly shown dialog of that class; returns its window id."""
        deadline = time.time() + WAIT
        while time.time() < deadline:
            fresh = [w for w in visible(classname) if w not in self.seen]
            if fresh:
                self.seen.add(fresh[0])
                time.sleep(0.3)  # let the toolkit take the focus it asked for
                return fresh[0]
            if self.proc.poll() is not None:
                self.fail("drovel ended (%s) while waiting for %s: %s" %
                          (self.proc.returncode, classname, self.proc.stderr.read()))
            time.sleep(0.1)
        self.fail("no %s dialog appeared" % classname)

    def answer(self, classname, key):
        window = self.next_dialog(classname)
        self.assertEqual(xdo("getwindowname", window).stdout.strip(), "Floxen")
        xdo("key", "--clearmodifiers", *key.split())
        return window

    def finish(self):
        out, err = self.proc.communicate(timeout=WAIT)
        return self.proc.returncode, err.decode()

    def staging(self):
        with open(self.work + "/.instarra") as f:
            return f.read().split("\n")[2]

    def test_save_into_usr_dist_with_return(self):
        archive = self.archive()
        self.start([archive])
        self.answer("question_popup", "Return")  # "Save"
        self.answer("question_popup", "Return")  # the one-button notice
        self.assertEqual(self.finish(), (0, ""))
        self.assertEqual(tree("/usr/dist"), DISTRIBUTION_TREE)
        self.assertEqual(os.path.getsize(archive), 0)

    def test_escape_at_the_keep_question_removes(self):
        self.start([self.archive()])
        self.answer("question_popup", "Escape")  # closed without a button: as "Remove"
        self.assertEqual(self.finish(), (0, ""))
        self.assertEqual(os.listdir("/usr/dist"), [])

    def close(self, classname):
        """Closes the next dialog of that class through the window manager's protocol."""
        window = self.next_dialog(classname)
        subprocess.run([os.environ["WM_DELETE"], window], check=True, env={"DISPLAY": XVFB.display})

    def test_staging_question_closed_through_the_window_manager(self):
        set_dist("absent")
        archive = self.archive()
        os.truncate(archive, 1 << 43)  # no room anywhere: the staging question comes
        self.start([archive])
        self.close("question_popup")
        self.assertEqual(self.finish(), (1, ""))

    def test_are_you_sure_closed_keeps_the_distribution(self):
        set_dist("ro")
        self.start([self.archive()])
        self.answer("question_popup", "Return")      # "Save"
        self.answer("file_chooser_popup", "Escape")  # cancelled: "are you sure?"
        self.close("question_popup")                 # closed: the chooser again
        self.answer("file_chooser_popup", "Escape")
        self.answer("question_popup", "Escape")      # Escape closes too: the chooser again
        self.answer("file_chooser_popup", "Return")  # the staging path as preselected
        self.answer("question_popup", "Return")      # "The directory has been saved."
        self.assertEqual(self.finish(), (0, ""))
        self.assertEqual(tree(self.staging()), DISTRIBUTION_TREE)

    def test_chooser_accepts_its_preselection(self):
        set_dist("ro")
        self.start([self.archive()])
        self.answer("question_popup", "Return")      # "Save"
        self.answer("file_chooser_popup", "Return")  # the staging path as preselected
        self.answer("question_popup", "Return")      # "The directory has been saved."
        self.assertEqual(self.finish(), (0, ""))
        self.assertEqual(tree(self.staging()), DISTRIBUTION_TREE)

    def test_chooser_cancelled(self):
        set_dist("ro")
        self.start([self.archive()])
        self.answer("question_popup", "Return")
        self.answer("file_chooser_popup", "Escape")
        self.answer("question_popup", "Return")      # "No, let me try again"
        self.answer("file_chooser_popup", "Escape")
        self.answer("question_popup", "Right space")  # the second button: "Yes, I'm sure"
        self.assertEqual(self.finish(), (0, ""))
        self.assertFalse(os.path.exists(self.staging()))

    def test_note_is_on_screen_while_unpacking(self):
        set_tar(script='sleep 3; exec /usr/bin/tar "$@"')
        self.start([self.archive()])
        note = self.next_dialog("busy_popup")
        self.assertEqual(xdo("getwindowname", note).stdout.strip(), "Floxen")
        shot = os.path.join(self.work, "note.png")
        subprocess.run(["import", "-display", XVFB.display, "-window", note, shot], check=True)
        colours = subprocess.run(["convert", shot, "-format", "%k", "info:"], capture_output=True, text=True)
        self.assertGreater(int(colours.stdout), 2, "the note is drawn, not blank")
        self.answer("question_popup", "Escape")
        self.assertEqual(self.finish(), (0, ""))
        self.assertEqual(visible("busy_popup"), [], "taken down before the installation tool ran")

    def test_display_that_goes_away(self):
        global XVFB
        shared, XVFB = XVFB, Xvfb()  # a display of this test's own, to lose
        try:
            archive = self.archive()
            self.start([archive])
            self.next_dialog("question_popup")  # the keep question is up
            XVFB.stop()
            status, err = self.finish()
        finally:
            lost, XVFB = XVFB, shared
            lost.stop()
        self.assertEqual(status, 1)
        self.assertEqual(err, 'tev: lost the connection to display "%s"\n' % lost.display)
        staging = self.staging()
        self.assertEqual(tree(staging), DISTRIBUTION_TREE, "nothing half-moved")
        self.assertEqual(os.path.getsize(archive), 0)

    def test_display_that_cannot_be_opened(self):
        run = self.drovel([self.archive()], display=":4711")
        self.assertEqual(run.status, 1)
        self.assertEqual(run.stderr.decode(), 'tev: cannot open display ":4711"\n')


def start_xvfb():
    global XVFB
    for tool in ("Xvfb", "xdotool", "import", "convert"):
        if not shutil.which(tool):
            skip_all(tool + " is not installed")
    try:
        XVFB = Xvfb()
    except (OSError, RuntimeError) as e:
        skip_all("cannot start Xvfb: %s" % e)


if __name__ == "__main__":
    main(before=start_xvfb, after=lambda: XVFB.stop())
