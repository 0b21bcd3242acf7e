"""The unpack's progress in the real note on a private Xvfb: the bar fills
as the download is read, and Cancel (a click on its button, or Escape)
stops the unpack: no staging directory, the download whole, status 1, no
process left; from the Cancel on the note says "Cancelling ... please wait"
until the removal ends. Cancel in the note of a save to another file system:
nothing left under hidden names, the keep question again. The Cancel label
is in the dialogs' face at each DPI; a display that fails the bar's
connection (through a stand-in) never holds up the unpack."""
import os
import re
import select
import signal
import subprocess
import sys
import time

import harness

import motif
from harness import main, mount_tmpfs, set_dist, set_program, set_tar
from motif import MotifCase, placed, xdo

FILL = "#3d6ea8"  # the bar's filled part
STANDIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "display_standin.py")
# A tar that reads its stream slowly (64 KiB every 20 ms) and writes how
# much it has read to $TAR_READ, so that a test can wait for a point of the
# unpack.
SLOW_TAR = """python3 -c '
import os, sys, time
read = 0
while True:
    d = sys.stdin.buffer.read(65536)
    if not d:
        break
    read += len(d)
    sys.stdout.buffer.write(d)
    sys.stdout.flush()
    with open(os.environ["TAR_READ"] + ".new", "w") as f:
        f.write(str(read))
    os.rename(os.environ["TAR_READ"] + ".new", os.environ["TAR_READ"])
    time.sleep(0.02)
' | "$REAL" "$@"
"""


def gray(window):
    """The rows of gray pixels of a window."""
    width, height, _, _ = placed(window)
    data = subprocess.run(["import", "-display", motif.XVFB.display, "-window", window, "-colorspace", "gray",
                           "-depth", "8", "gray:-"], capture_output=True, check=True).stdout
    return [data[y * width:(y + 1) * width] for y in range(height)]


def ink_rows(rows, columns, background):
    """The first and last row with a pixel in columns far from background."""
    inked = [y for y, row in enumerate(rows) if any(abs(row[x] - background) > 64 for x in columns)]
    return (inked[0], inked[-1]) if inked else None


def note_text(note):
    """The note's text as shown, from its window's property."""
    out = subprocess.run(["xprop", "-display", motif.XVFB.display, "-id", note, "-notype", "_TEV_NOTE_TEXT"],
                         capture_output=True, text=True).stdout
    m = re.match(r'_TEV_NOTE_TEXT = "(.*)"$', out.strip())
    return m.group(1) if m else out


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Progress(MotifCase):
    def setUp(self):
        super().setUp()
        set_tar(SLOW_TAR)
        self.tar_read = os.path.join(self.work, ".tar-read")

    def big_archive(self):
        return self.archive(files={"README": b"read me\n", "data/blob": os.urandom(10 << 20)})

    def start_slow(self, archive):
        self.start([archive], {"TAR_READ": self.tar_read})
        return self.next_dialog("busy_popup")

    def filled(self, note, name):
        """Pixels of the bar's filled part in a screenshot of the note."""
        shot = os.path.join(self.work, name)
        subprocess.run(["import", "-display", motif.XVFB.display, "-window", note, shot], check=True)
        out = subprocess.run(["convert", shot, "-fill", "white", "+opaque", FILL, "-fill", "black", "-opaque", FILL,
                              "-negate", "-format", "%[fx:round(mean*w*h)]", "info:"], capture_output=True, text=True,
                             check=True).stdout
        return int(out)

    def wait_for_tar(self, at_least):
        deadline = time.time() + motif.WAIT
        while True:
            try:
                with open(self.tar_read) as f:
                    if int(f.read() or 0) >= at_least:
                        return
            except FileNotFoundError:
                pass
            self.assertLess(time.time(), deadline, "tar did not get that far")
            self.assertIsNone(self.proc.poll(), "drovel ended before")
            time.sleep(0.05)

    def press_cancel(self, how):
        if how == "click":
            buttons = xdo("search", "--name", "^Cancel$").stdout.split()
            self.assertEqual(len(buttons), 1, "the note's Cancel button")
            xdo("mousemove", "--window", buttons[0], "10", "8")
            xdo("click", "1")
        else:
            xdo("key", "--clearmodifiers", "Escape")

    def test_bar_grows(self):
        archive = self.big_archive()
        size = os.path.getsize(archive)
        note = self.start_slow(archive)
        self.wait_for_tar(size // 5)
        first = self.filled(note, "first.png")
        self.wait_for_tar(size // 2)
        time.sleep(0.3)  # let a redraw (ten a second) come after that point
        second = self.filled(note, "second.png")
        self.assertGreater(first, 0, "the bar shows the part read")
        self.assertGreater(second, first, "the bar's filled part grows")
        self.answer("question_popup", "Right space")  # "Remove"
        status, err = self.finish()
        self.assertEqual(status, 0, err)

    def test_cancel_at_about_half(self):
        for how in ("click", "Escape"):
            with self.subTest(how):
                archive = self.big_archive()
                before = read(archive)
                note = self.start_slow(archive)
                self.wait_for_tar(len(before) // 2)
                self.press_cancel(how)
                status, err = self.finish()
                self.assertEqual(status, 1, err)
                self.assertEqual(self.staging_dirs("/usr/dist"), [], "the stopped unpack is removed")
                self.assertEqual(read(archive), before, "the download is whole")
                self.assertFalse(os.path.exists(self.work + "/.instarra"), "nothing installed")
                del note

    def note_parts(self):
        """Ink heights of the message and of the Cancel label, in a picture
        of the next note, whose bar is under way."""
        note = self.start_slow(self.big_archive())
        deadline = time.time() + motif.WAIT
        while True:
            buttons = xdo("search", "--onlyvisible", "--name", "^Cancel$").stdout.split()
            if buttons:
                bw, bh, bx, by = placed(buttons[0])
                nw, nh, nx, ny = placed(note)
                rows = gray(note)
                background = max(set(rows[nh // 2]), key=rows[nh // 2].count)
                # Inside the button's shadows.
                label = ink_rows(rows[by - ny + 4:by - ny + bh - 4], range(bx - nx + 4, bx - nx + bw - 4), background)
                if label:
                    break
            self.assertLess(time.time(), deadline, "no Cancel label drawn")
            time.sleep(0.05)
        message = rows[:by - ny - 2]
        icon = min(x for x in range(nw) for row in message[8:] if row[x] < 64)
        end = next(x for x in range(icon, nw) if all(row[x] == background for row in message[8:]))
        top, bottom = ink_rows(message[4:], range(end, nw - 6), background)
        self.press_cancel("Escape")
        self.assertEqual(self.finish()[0], 1)
        return bottom - top + 1, label[1] - label[0] + 1

    def test_cancel_label_in_the_texts_font(self):
        # "Cancel" (its tallest letter's height) against the message's line
        # (from the same height to its descenders: about four fifths in the
        # dialogs' face), at 96 and at 192 dpi.
        heights = {}
        try:
            for dpi in (96, 192):
                subprocess.run(["xrdb", "-display", motif.XVFB.display, "-merge"], input="Xft.dpi: %d\n" % dpi,
                               text=True, check=True)
                heights[dpi] = self.note_parts()
        finally:
            subprocess.run(["xrdb", "-display", motif.XVFB.display, "-remove"], check=True)
        for dpi, (message, label) in heights.items():
            self.assertAlmostEqual(label / message, 0.78, delta=0.08, msg=(dpi, heights))
        self.assertGreater(heights[192][1], 1.8 * heights[96][1], heights)

    def test_note_says_cancelling_until_the_removal_ends(self):
        # rm, which removes what was unpacked, waits until the test has
        # looked at the note.
        started, go_on = os.path.join(self.work, ".rm-started"), os.path.join(self.work, ".rm-go-on")
        os.mkfifo(go_on)
        set_program("rm", script='touch %s; cat %s > /dev/null; exec "$REAL" "$@"' % (started, go_on))
        for how in ("click", "Escape"):
            with self.subTest(how):
                if os.path.exists(started):
                    os.remove(started)
                archive = self.big_archive()
                note = self.start_slow(archive)
                self.assertEqual(note_text(note), "Unpacking distribution ... please wait")
                self.wait_for_tar(os.path.getsize(archive) // 3)
                _, _, _, button_y = placed(xdo("search", "--onlyvisible", "--name", "^Cancel$").stdout.split()[0])
                message_rows = button_y - placed(note)[3]  # the rows above the bar
                before = gray(note)[:message_rows]
                self.press_cancel(how)
                deadline = time.time() + motif.WAIT
                while not os.path.exists(started):
                    self.assertLess(time.time(), deadline, "rm did not start")
                    time.sleep(0.05)
                try:
                    self.assertEqual(note_text(note), "Cancelling ... please wait")
                    self.assertEqual(xdo("search", "--onlyvisible", "--name", "^Cancel$").stdout, "", "no button")
                    self.assertTrue(gray(note)[:message_rows] != before, "the message drawn anew")
                finally:
                    with open(go_on, "w"):
                        pass  # rm goes on
                status, err = self.finish()
                self.assertEqual(status, 1, err)

    def test_display_that_fails_the_bar(self):
        # The installer's own connection reaches the tests' display through
        # the stand-in; the bar's (the child's) meets the display's fault.
        # Whatever it is, the unpack ends and the run goes on.
        for mode in ("silent", "stall", "drop", "slow"):
            with self.subTest(mode):
                standin = subprocess.Popen([sys.executable, STANDIN, mode, motif.XVFB.display],
                                           stdout=subprocess.PIPE, text=True)
                try:
                    display = standin.stdout.readline().strip()
                    archive = self.big_archive()
                    self.start([archive], {"DISPLAY": display, "TAR_READ": self.tar_read})
                    self.next_dialog("busy_popup")
                    if mode == "stall":
                        ready, _, _ = select.select([standin.stdout], [], [], motif.WAIT)
                        self.assertTrue(ready and standin.stdout.readline().strip() == "stalled", "no stall")
                        self.assertFalse(os.path.exists(self.tar_read) and
                                         int(read(self.tar_read)) >= os.path.getsize(archive),
                                         "the stall comes while the unpack runs")
                    if mode == "drop":
                        deadline = time.time() + motif.WAIT
                        while not xdo("search", "--onlyvisible", "--name", "^Cancel$").stdout.split():
                            self.assertLess(time.time(), deadline, "the bar did not show")
                            time.sleep(0.05)
                        standin.send_signal(signal.SIGUSR1)
                    self.answer("question_popup", "Right space")  # the unpack is over: "Remove"
                    status, err = self.finish()
                    self.assertEqual(status, 0, err)
                finally:
                    standin.kill()
                    standin.wait()
                    standin.stdout.close()

    def test_with_a_window_manager(self):
        # Under twm: its close button does nothing while the unpack runs (the
        # message goes to the installer, which takes it in only later), and
        # Escape at the note is Cancel.
        with motif.display_with_twm(self):
            archive = self.big_archive()
            before = read(archive)
            note = self.start_slow(archive)
            self.wait_for_tar(len(before) // 4)
            subprocess.run([os.environ["WM_DELETE"], note], check=True, env={"DISPLAY": motif.XVFB.display})
            self.wait_for_tar(len(before) // 2)
            self.assertIsNone(self.proc.poll(), "the unpack goes on")
            xdo("key", "--clearmodifiers", "Escape")
            status, err = self.finish()
            self.assertEqual(status, 1, err)
            self.assertEqual(self.staging_dirs("/usr/dist"), [], "the stopped unpack is removed")
            self.assertEqual(read(archive), before, "the download is whole")

    def test_cancel_while_a_save_copies(self):
        # cp waits (until the test ends) once it has started: the copy is
        # under way when Cancel is pressed, and Cancel ends it.
        set_tar()
        set_dist("absent")
        other = os.path.join(self.work, "other")
        mount_tmpfs(other)
        started, never = os.path.join(self.work, ".cp-started"), os.path.join(self.work, ".cp-waits")
        os.mkfifo(never)
        set_program("cp", script='touch %s; cat %s > /dev/null; exec "$REAL" "$@"' % (started, never))
        for how in ("click", "Escape"):
            with self.subTest(how):
                if os.path.exists(started):
                    os.remove(started)
                self.start([self.archive()])
                self.answer("question_popup", "Return")  # "Save"
                self.type_into("file_chooser_popup", os.path.join(other, "kept"))
                xdo("key", "--clearmodifiers", "Return")
                self.next_dialog("busy_popup")
                deadline = time.time() + motif.WAIT
                while not os.path.exists(started):
                    self.assertLess(time.time(), deadline, "cp did not start")
                    time.sleep(0.05)
                self.press_cancel(how)
                self.answer("question_popup", "Right space")  # the keep question again: "Remove"
                status, err = self.finish()
                self.assertEqual(status, 0, err)
                self.assertEqual(os.listdir(other), [], "nothing under hidden names, no directory for the name")


if __name__ == "__main__":
    main(before=motif.start_xvfb, after=motif.stop_xvfb)
