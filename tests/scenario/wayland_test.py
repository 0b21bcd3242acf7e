"""The real dialogs under Xwayland, on weston's headless back end: each
dialog is mapped without waiting out the toolkit's 5 s for a window
manager that does not answer as X ones do, and takes the keys as on X
(sent to its window: the headless back end has no seat to focus it)."""
import os
import re
import shutil
import subprocess
import tempfile
import time

import harness
import motif
from harness import main, set_dist
from motif import MotifCase, xdo

# Bound on a dialog's time from drovel's start to being mapped: the goal is
# 1 s; the toolkit's wait for the window manager alone would take 5.
MAPPED_WITHIN = 2.5


class Weston:
    """weston, headless, with Xwayland; display is its X display."""

    def __init__(self):
        self.runtime = tempfile.mkdtemp(prefix="drovel-weston-")
        os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
        self.log = os.path.join(self.runtime, "weston.log")
        with open(self.log, "wb") as f:
            self.proc = subprocess.Popen(
                ["weston", "--backend=headless-backend.so", "--xwayland", "--socket=wayland-drovel",
                 "--width=1280", "--height=1024", "--idle-time=0"],
                env={"XDG_RUNTIME_DIR": self.runtime, "PATH": "/usr/bin:/bin"}, stdout=f, stderr=f,
                start_new_session=True)
        deadline = time.time() + motif.WAIT
        self.display = None
        while time.time() < deadline and self.proc.poll() is None:
            with open(self.log, errors="replace") as f:
                found = re.search(r"xserver listening on display (:\d+)", f.read())
            if found:
                self.display = found.group(1)
                break
            time.sleep(0.1)
        if not self.display:
            self.stop()
            with open(self.log, errors="replace") as f:
                raise RuntimeError("weston did not start Xwayland: " + f.read()[-2000:])

    def stop(self, wait=motif.WAIT):
        harness.end_group(self.proc)
        try:
            self.proc.wait(wait)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(wait)
        shutil.rmtree(self.runtime, ignore_errors=True)


class Wayland(MotifCase):
    def test_dialogs_map_at_once_and_take_the_keys(self):
        # The note, then the keep question: both mapped (each shell's wait
        # for the window manager ends in a moment) well before the toolkit's
        # own wait of 5 s for the first alone would.
        set_dist("ro")
        started = time.monotonic()
        self.start([self.archive()])
        question = self.next_dialog("question_popup")
        mapped = time.monotonic() - started - 0.3  # next_dialog lets the focus settle for 0.3 s
        self.assertLess(mapped, MAPPED_WITHIN, "the keep question took %.1f s to map" % mapped)
        # weston's headless back end has no seat to give the focus: the keys
        # go to the dialog's window itself; Right moves Motif's own focus to
        # "Remove", as on X.
        xdo("key", "--window", question, "Right", "space")
        status, err = self.finish()
        self.assertEqual(status, 0, err)
        self.assertFalse([n for n in os.listdir(self.work) if re.fullmatch(r"dist\w{6}", n)], "removed")


def start_weston():
    for tool in ("weston", "Xwayland", "xdotool"):
        if not shutil.which(tool):
            harness.skip_all(tool + " is not installed")
    try:
        motif.XVFB = Weston()
    except (OSError, RuntimeError) as e:
        harness.skip_all("cannot start weston with Xwayland: %s" % e)


def stop_weston():
    if motif.XVFB:
        motif.XVFB.stop()


if __name__ == "__main__":
    main(before=start_weston, after=stop_weston)
