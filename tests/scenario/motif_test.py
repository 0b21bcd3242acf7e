"""Whole runs with the real Motif dialogs on a private Xvfb, answered with the
keyboard through XTest (xdotool)."""
import json
import os
import select
import shutil
import signal
import subprocess
import time

import harness
import motif
from harness import DISTRIBUTION_TREE, Xvfb, main, mount_tmpfs, set_dist, set_program, set_tar, tree
from motif import MotifCase, visible, xdo

Q, C = "question_popup", "file_chooser_popup"
CLOSE = "close"  # through the window manager's protocol

# Whole runs answered as a person would: (what, /usr/dist, the dialogs in
# turn with the keys pressed at each, where the distribution is kept:
# "/usr/dist", "staging" for the staging directory itself, or None when
# it was removed).
WHOLE_RUNS = [
    ("Save into /usr/dist with Return", "tmpfs", [(Q, "Return"), (Q, "Return")], "/usr/dist"),
    # Escape and the window manager's close button remove nothing: the keep
    # question comes again, in both its forms, until a button.
    ("keep question closed, into /usr/dist", "tmpfs", [(Q, "Escape"), (Q, CLOSE), (Q, "Return"), (Q, "Return")],
     "/usr/dist"),
    ("keep question closed, naming the staging directory", "ro",
     [(Q, "Escape"), (Q, CLOSE), (Q, "Return"), (C, "Return"), (Q, "Return")], "staging"),
    ("the chooser accepts its preselection", "ro", [(Q, "Return"), (C, "Return"), (Q, "Return")], "staging"),
    # "Are you sure?" closed either way brings the chooser back.
    ("are you sure? closed keeps the distribution", "ro",
     [(Q, "Return"), (C, "Escape"), (Q, CLOSE), (C, "Escape"), (Q, "Escape"), (C, "Return"), (Q, "Return")],
     "staging"),
    # Tab, as the arrow keys do, moves to the next button; Return presses
    # the button it reached ("Remove").
    ("Tab moves between the buttons", "tmpfs", [(Q, "Tab Return")], None),
    ("chooser cancelled, then Yes, I'm sure", "ro",
     [(Q, "Return"), (C, "Escape"), (Q, "Return"), (C, "Escape"), (Q, "Right space")], None),
]


class MotifRun(MotifCase):
    def test_whole_runs_answered_key_by_key(self):
        for what, dist, steps, kept in WHOLE_RUNS:
            with self.subTest(what):
                set_dist(dist)
                archive = self.archive()
                transcript = os.path.join(self.work, ".whole-run")
                if os.path.exists(transcript):
                    os.remove(transcript)  # each run's own
                self.start([archive], {"TEV_TRANSCRIPT": transcript})
                for dialog, keys in steps:
                    if keys == CLOSE:
                        self.close(dialog)
                    else:
                        self.answer(dialog, keys)
                self.assertEqual(self.finish(), (0, ""))
                # A question closed without a button (Escape, the window
                # manager) is answered 3, as the framework promises.
                with open(transcript, encoding="utf-8", errors="surrogateescape") as f:
                    events = [json.loads(line) for line in f]
                codes = [e["answer"] for e in events if e["event"] == "post" and e["mode"] == "answer"]
                closed = sum(1 for dialog, keys in steps if dialog == Q and keys in (CLOSE, "Escape"))
                self.assertEqual(codes.count(3), closed, codes)
                if kept == "/usr/dist":
                    self.assertEqual(tree("/usr/dist"), DISTRIBUTION_TREE)
                    self.assertEqual(os.path.getsize(archive), 0)
                elif kept == "staging":
                    self.assertEqual(tree(self.staging()), DISTRIBUTION_TREE)
                else:
                    self.assertFalse(os.path.exists(self.staging()), "removed")
                    if dist == "tmpfs":
                        self.assertEqual(os.listdir("/usr/dist"), [], "removed, not saved")

    def test_save_to_another_file_system(self):
        # A save under a name typed in the chooser, on another file system:
        # the saving note comes and goes while it copies, the distribution
        # is kept there, and nothing waits for a note that is gone.
        set_dist("ro")
        other = os.path.join(self.work, "other")
        mount_tmpfs(other)
        kept = os.path.join(other, "kept")
        self.start([self.archive()])
        self.answer(Q, "Return")                                        # "Save"
        self.type_into(C, kept)
        xdo("key", "--clearmodifiers", "Return")
        self.answer(Q, "Return")                                        # "The directory has been saved."
        self.assertEqual(self.finish(), (0, ""))
        self.assertEqual(tree(kept), DISTRIBUTION_TREE)

    def test_staging_question_closed_through_the_window_manager(self):
        set_dist("absent")
        archive = self.archive()
        os.truncate(archive, 1 << 43)  # no room anywhere: the staging question comes
        self.start([archive])
        self.close("question_popup")
        self.assertEqual(self.finish(), (1, ""))

    def test_chooser_text_field_keys(self):
        # Home goes to the start of the typed path (not into the file list),
        # Ctrl+A puts no control character into it.
        set_dist("ro")
        transcript = os.path.join(self.work, ".keys")
        self.start([self.archive()], {"TEV_TRANSCRIPT": transcript})
        self.answer("question_popup", "Return")                         # "Save"
        self.answer("file_chooser_popup", "ctrl+a Home")
        motif.type_text("x")
        xdo("key", "--clearmodifiers", "End", "ctrl+a", "Return")
        self.answer("question_popup", "Return")                         # "Can't make that directory"
        self.answer("file_chooser_popup", "Escape")
        self.answer("question_popup", "Right space")                    # "Yes, I'm sure"
        self.assertEqual(self.finish(), (0, ""))
        with open(transcript, encoding="utf-8", errors="surrogateescape") as f:
            chooser = [json.loads(l) for l in f if '"fileSelection"' in l and '"answer"' in l][0]
        self.assertEqual(chooser["chosenPath"], "x" + chooser["selection"])

    def test_chooser_goes_to_the_nearest_existing_directory(self):
        # A filter under a file names no directory: the chooser lists the
        # nearest one that exists, which holds one file, and Down in the
        # path field takes that file from the Files list.
        set_dist("ro")
        place = os.path.join(self.work, "place")
        os.mkdir(place)
        open(os.path.join(place, "only-file"), "w").close()
        transcript = os.path.join(self.work, ".nearest")
        self.start([self.archive()], {"TEV_TRANSCRIPT": transcript})
        self.answer("question_popup", "Return")                         # "Save"
        self.type_into(C, os.path.join(place, "only-file", "gone", "*"), to_field="Tab Tab")  # the Filter field
        xdo("key", "--clearmodifiers", "Return", "Tab", "Tab", "Tab", "Down", "Return")
        self.answer("question_popup", "Return")                         # a file of that name is there
        self.answer("file_chooser_popup", "Escape")
        self.answer("question_popup", "Right space")                    # "Yes, I'm sure"
        self.assertEqual(self.finish(), (0, ""))
        with open(transcript, encoding="utf-8", errors="surrogateescape") as f:
            chosen = [json.loads(l)["chosenPath"] for l in f if '"fileSelection"' in l and '"answer"' in l]
        self.assertEqual(chosen[0], os.path.join(place, "only-file"))

    def test_chooser_prompt_and_empty_files_list(self):
        # A Filter on a folder with no files: the Files list keeps the width
        # of a short name and shows nothing in it (Motif's "[ ]" else).
        set_dist("ro")
        empty = os.path.join(self.work, "empty")
        os.mkdir(empty)
        self.start([self.archive()])
        self.answer("question_popup", "Return")                         # "Save"
        chooser = self.type_into(C, os.path.join(empty, "*"), to_field="Tab Tab")  # the Filter field
        xdo("key", "--clearmodifiers", "Return")
        time.sleep(0.5)
        d = motif.XVFB.display
        windows = motif.windows_below(chooser)
        # The lists are the tall windows without children; the Files list is
        # the rightmost of them (the scroll bars are narrower).
        lists = [(w, h, x, y) for w, h, x, y, parent in windows if not parent and h >= 150 and w >= 30]
        self.assertGreaterEqual(len(lists), 2, windows)
        w, h, x, y = max(lists, key=lambda g: g[2])
        self.assertGreaterEqual(w, 60, "the Files list keeps a width")
        inside = subprocess.run(["import", "-display", d, "-window", "root", "-crop",
                                 "%dx%d+%d+%d" % (w - 8, h - 8, x + 4, y + 4), "-format", "%k", "info:"],
                                capture_output=True, text=True).stdout
        self.assertEqual(inside.strip(), "1", "one colour: nothing drawn in the empty list")
        # The prompt above the path field is the program's ("Save distribution
        # to:", some 150 pixels of ink), not Motif's "Selection" (some 60).
        fw, fh, fx, fy, _ = max((g for g in windows if g[0] >= 300 and g[1] < 60), key=lambda g: g[3])
        strip = subprocess.run(["import", "-display", d, "-window", "root", "-crop", "%dx18+%d+%d" % (fw, fx, fy - 20),
                                "-colorspace", "gray", "-depth", "8", "gray:-"], capture_output=True).stdout
        inked = [x for x in range(fw) if any(strip[y * fw + x] < 100 for y in range(len(strip) // fw))]
        self.assertGreater(inked[-1] - inked[0] if inked else 0, 110, "the chooser's own prompt")
        xdo("key", "--clearmodifiers", "Escape")
        self.answer("question_popup", "Right space")                    # "Yes, I'm sure"
        self.assertEqual(self.finish(), (0, ""))

    def test_note_is_on_screen_while_unpacking(self):
        set_tar(script='sleep 3; exec "$REAL" "$@"')
        self.start([self.archive()])
        note = self.next_dialog("busy_popup")
        self.assertEqual(xdo("getwindowname", note).stdout.strip(), "Floxen")
        shot = os.path.join(self.work, "note.png")
        subprocess.run(["import", "-display", motif.XVFB.display, "-window", note, shot], check=True)
        colours = subprocess.run(["convert", shot, "-format", "%k", "info:"], capture_output=True, text=True)
        self.assertGreater(int(colours.stdout), 2, "the note is drawn, not blank")
        # A note has no buttons: below its text (inside its border) there is
        # plain background, no separator line above an empty button strip.
        bottom = subprocess.run(["convert", shot, "-shave", "3x3", "-gravity", "south", "-crop", "100%x40%+0+0",
                                 "+repage", "-format", "%k", "info:"], capture_output=True, text=True)
        self.assertEqual(int(bottom.stdout), 1, "nothing drawn below the text")
        self.answer("question_popup", "Right space")  # "Remove"
        self.assertEqual(self.finish(), (0, ""))
        self.assertEqual(visible("busy_popup"), [], "taken down before the installation tool ran")

    def test_answered_question_leaves_the_screen_at_once(self):
        # A slow rm: it says it has started, then waits until the test has
        # looked. By then the answered keep question is off the screen.
        started, go_on = os.path.join(self.work, ".rm-started"), os.path.join(self.work, ".rm-go-on")
        os.mkfifo(go_on)
        set_program("rm", script='touch %s; cat %s > /dev/null; exec "$REAL" "$@"' % (started, go_on))
        self.start([self.archive()])
        self.answer(Q, "Right space")  # "Remove"
        deadline = time.time() + motif.WAIT
        while not os.path.exists(started):
            self.assertLess(time.time(), deadline, "rm did not start")
            self.assertIsNone(self.proc.poll(), "drovel ended before rm ran")
            time.sleep(0.05)
        try:
            self.assertEqual(visible(Q), [], "the answered question is gone while rm runs")
        finally:
            with open(go_on, "w"):
                pass  # rm goes on
        self.assertEqual(self.finish(), (0, ""))
        self.assertFalse(os.path.exists(self.staging()), "removed")

    def test_note_destroyed_by_another_client(self):
        # The note's window destroyed while tar runs: the X errors that its
        # taking down brings are said once, and the run goes on to the keep
        # question. (tar waits until the test has destroyed the note.)
        go_on = os.path.join(self.work, ".tar-go-on")
        os.mkfifo(go_on)
        set_tar(script='cat %s > /dev/null; exec "$REAL" "$@"' % go_on)
        self.start([self.archive()])
        note = self.next_dialog("busy_popup")
        try:
            subprocess.run([os.environ["DESTROY_WINDOW"], note], check=True, env={"DISPLAY": motif.XVFB.display})
        finally:
            with open(go_on, "w"):
                pass  # tar goes on
        self.answer(Q, "Right space")  # "Remove"
        status, err = self.finish()
        self.assertEqual(status, 0, err)
        self.assertRegex(err, r"\Adrovel: a window is gone \(X error BadWindow .*\); going on\n\Z")
        self.assertFalse(os.path.exists(self.staging()), "removed")

    def test_note_stays_painted_when_covered(self):
        # No events are processed while the unpack runs; a window that
        # covers the note and goes away must not leave a blank box.
        if not shutil.which("xmessage"):
            self.skipTest("xmessage is not installed")
        set_tar(script='sleep 4; exec "$REAL" "$@"')
        self.start([self.archive()])
        note = self.next_dialog("busy_popup")
        before = self.colours(note, "before.png")
        geometry = xdo("getwindowgeometry", "--shell", note).stdout
        g = dict(line.split("=") for line in geometry.split())
        cover = subprocess.Popen(["xmessage", "-geometry", "%sx%s+%s+%s" % (int(g["WIDTH"]) + 40, int(g["HEIGHT"]) + 40,
                                                                        int(g["X"]) - 20, int(g["Y"]) - 20),
                                  "-bg", "black", "-fg", "black", "cover"],
                                 env={"DISPLAY": motif.XVFB.display, "PATH": "/usr/bin:/bin"})
        try:
            deadline = time.time() + motif.WAIT
            while not xdo("search", "--onlyvisible", "--pid", str(cover.pid), "--name", "xmessage").stdout.split():
                self.assertLess(time.time(), deadline, "the covering window did not come up")
                time.sleep(0.1)
            time.sleep(0.3)
        finally:
            cover.kill()
            cover.wait()
        time.sleep(0.5)  # the server repaints the uncovered note (drovel is still in tar)
        self.assertIsNone(self.proc.poll(), "still unpacking")
        after = self.colours(note, "after.png")
        self.assertGreater(after, 2, "the note is drawn again, not a blank box")
        self.assertEqual(after, before)
        self.answer("question_popup", "Right space")  # "Remove"
        self.assertEqual(self.finish(), (0, ""))

    def colours(self, window, name):
        """The number of colours in a screenshot of the window."""
        shot = os.path.join(self.work, name)
        subprocess.run(["import", "-display", motif.XVFB.display, "-window", window, shot], check=True)
        return int(subprocess.run(["convert", shot, "-format", "%k", "info:"], capture_output=True,
                                  text=True).stdout)

    def test_display_that_goes_away(self):
        shared = motif.XVFB
        motif.XVFB = Xvfb()  # a display of this test's own, to lose
        try:
            archive = self.archive()
            self.start([archive])
            self.next_dialog("question_popup")  # the keep question is up
            motif.XVFB.stop()
            status, err = self.finish()
        finally:
            lost, motif.XVFB = motif.XVFB, shared
            lost.stop()
        self.assertEqual(status, 1)
        self.assertEqual(err, 'drovel: lost the connection to display "%s"\n' % lost.display)
        staging = self.staging()
        self.assertEqual(tree(staging), DISTRIBUTION_TREE, "nothing half-moved")
        self.assertEqual(os.path.getsize(archive), 0)

    def test_display_that_cannot_be_opened(self):
        run = self.drovel([self.archive()], display=":4711")
        self.assertEqual(run.status, 1)
        self.assertEqual(run.stderr.decode(), 'drovel: cannot open display ":4711"\n')

    def test_window_manager_that_never_maps_the_note(self):
        # A window manager that has taken the map requests and stopped: the
        # note never comes up, and after the bound drovel says so and goes on.
        for tool in ("twm", "xwininfo"):
            if not shutil.which(tool):
                self.skipTest(tool + " is not installed")
        with motif.display_with_twm(self) as wm:
            wm.send_signal(signal.SIGSTOP)
            self.start([self.archive()])
            line = b"drovel: a dialog was not on the screen after 5000 ms; going on\n"
            err = b""
            deadline = time.time() + motif.WAIT
            os.set_blocking(self.proc.stderr.fileno(), False)
            while line not in err:
                self.assertLess(time.time(), deadline, "no line about the note: %r" % err)
                select.select([self.proc.stderr], [], [], 1)
                err += self.proc.stderr.read() or b""
            self.assertTrue(err.startswith(line), err)
            # It went on: the installation tool runs after the note.
            while not os.path.exists(self.work + "/.instarra"):
                self.assertIsNone(self.proc.poll(), "drovel ended: %r" % err)
                self.assertLess(time.time(), deadline, "the installation tool did not run")
                time.sleep(0.1)


if __name__ == "__main__":
    main(before=motif.start_xvfb, after=motif.stop_xvfb)
