"""What the tests of the real Motif dialogs share: a private Xvfb, xdotool,
and a case that starts drovel on it and answers its dialogs one by one with
the keyboard."""
import contextlib
import os
import re
import shutil
import subprocess
import time

import harness
from harness import ScenarioCase, Xvfb, fresh_dialogs, skip_all

WAIT = harness.WAIT  # seconds: bound on every wait for a window, a helper program or an exit
# twm opens its fonts as font sets: fonts that xfonts-base has in every encoding.
TWM_FONT = "-misc-fixed-bold-r-normal--13-*-*-*-*-*-*-*"


XVFB = None


def xdo(*args):
    """xdotool on the tests' display, under a UTF-8 locale so that it can type any character."""
    return subprocess.run(["xdotool"] + list(args), capture_output=True, text=True, timeout=WAIT,
                          env={"DISPLAY": XVFB.display, "PATH": "/usr/bin:/bin", "LANG": "C.UTF-8"})


def type_text(text):
    """Types text as a keyboard whose keys carry its characters would.

    xdotool types a character that no key carries by binding it to a spare
    key for that one press and unbinding it at once; a client that reads
    the key after the unbinding sees another character, or none. So every
    character that no key carries is bound to a spare key of its own first,
    and stays bound for the rest of the Xvfb's life."""
    keymap = subprocess.run(["xmodmap", "-display", XVFB.display, "-pke"], capture_output=True, text=True,
                            check=True, timeout=WAIT).stdout
    carried, spare = set(), []
    for line in keymap.splitlines():
        code, _, syms = line.partition("=")
        if syms.split():
            carried.update(syms.split())
        else:
            spare.append(int(code.split()[1]))
    bindings = []
    for ch in sorted(set(text)):
        name = "U%04X" % ord(ch)
        if ord(ch) > 0x7e and name not in carried:
            bindings.append("keycode %d = %s" % (spare.pop(), name))
            carried.add(name)
    for b in bindings:
        subprocess.run(["xmodmap", "-display", XVFB.display, "-e", b], check=True, timeout=WAIT)
    return xdo("type", "--delay", "30", text)


def windows_below(window):
    """(width, height, x, y on the screen, has children) of every window
    below window, from xwininfo's tree."""
    tree = subprocess.run(["xwininfo", "-display", XVFB.display, "-tree", "-id", window], capture_output=True,
                          text=True, timeout=WAIT).stdout
    return [tuple(map(int, m.groups()[:4])) + (bool(m.group(5)),) for m in
            re.finditer(r"\): \(\)  (\d+)x(\d+)\+-?\d+\+-?\d+  \+(-?\d+)\+(-?\d+)\n( +\d+ child)?", tree)]


def placed(window):
    """(width, height, x, y on the screen) of a window."""
    info = subprocess.run(["xwininfo", "-display", XVFB.display, "-id", window], capture_output=True,
                          text=True).stdout
    return tuple(int(re.search(r"%s: +(-?\d+)" % key, info).group(1))
                 for key in ("Width", "Height", "Absolute upper-left X", "Absolute upper-left Y"))


def visible(classname):
    """The windows of that class now visible on the tests' display."""
    return [w for _, w in fresh_dialogs(XVFB.display, [classname], set())]


class MotifCase(ScenarioCase):
    """Starts drovel on the Xvfb and answers its dialogs one by one."""

    proc = None

    def tearDown(self):
        # A case that failed half-way ends the drovel it started (and what
        # that started: its process group), so that its dialogs do not stand
        # in for the next case's.
        if self.proc:
            harness.end_group(self.proc)
            self.proc.wait(WAIT)
        super().tearDown()

    def start(self, args, env=None):
        if self.proc and self.proc.poll() is None:  # left by a subtest that failed half-way
            harness.end_group(self.proc)
            self.proc.wait(WAIT)
        self.seen = set()
        if os.path.exists(self.work + "/.instarra"):
            os.remove(self.work + "/.instarra")
        e = {"PATH": "/usr/bin:/bin", "DISPLAY": XVFB.display, "INSTARRA_RECORD": self.work + "/.instarra",
             "HOME": self.work}
        e.update(harness.sanitizer_env())
        e.update(env or {})
        self.proc = subprocess.Popen(["/usr/bin/env"] + ["%s=%s" % kv for kv in e.items()] +
                                     [os.environ["DROVEL_BIN"]] + args, env=e, cwd=self.work,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)

    def next_dialog(self, classname):
        """Waits for a newly shown dialog of that class; returns its window id."""
        deadline = time.time() + WAIT
        while time.time() < deadline:
            fresh = fresh_dialogs(XVFB.display, [classname], self.seen)
            if fresh:
                window = fresh[0][1]
                self.seen.add(window)
                time.sleep(0.3)  # let the toolkit take the focus it asked for
                return window
            if self.proc.poll() is not None:
                harness.end_group(self.proc)  # what it left running would hold its stderr open
                self.fail("drovel ended (%s) while waiting for %s: %s" %
                          (self.proc.returncode, classname, self.proc.communicate(timeout=WAIT)[1]))
            time.sleep(0.1)
        self.fail("no %s dialog appeared" % classname)

    def answer(self, classname, key):
        window = self.next_dialog(classname)
        self.assertEqual(xdo("getwindowname", window).stdout.strip(), "Floxen")
        xdo("key", "--clearmodifiers", *key.split())
        return window

    def type_into(self, classname, text, to_field=""):
        """At the next dialog of that class: to_field's keys (Tab Tab: the
        chooser's Filter field), the field's text deleted, text typed; returns
        the dialog's window."""
        window = self.answer(classname, " ".join([to_field, "End"] + ["BackSpace"] * 200).strip())
        type_text(text)
        return window

    def close(self, classname):
        """Closes the next dialog of that class through the window manager's protocol."""
        window = self.next_dialog(classname)
        subprocess.run([os.environ["WM_DELETE"], window], check=True, env={"DISPLAY": XVFB.display},
                       timeout=WAIT)

    def finish(self):
        """(status, standard error) of the run; fails when it left a process running."""
        try:
            out, err = self.proc.communicate(timeout=WAIT)
        finally:
            left = harness.end_group(self.proc)
        self.assertFalse(left, "drovel left processes running")
        return self.proc.returncode, err.decode()

    def staging(self):
        """The staging directory that the last run handed the installation tool."""
        calls, _ = harness.read_instarra_record(self.work + "/.instarra")
        return calls[-1][2]


@contextlib.contextmanager
def own_display(case, screen="1024x768x24"):
    """A private Xvfb of that screen ("1280x1024x24"), for one case. On the
    way out the case's drovel (and its group) and that display end, and the
    tests' display is the shared one again."""
    global XVFB
    shared = XVFB
    XVFB = Xvfb(screen=screen)
    try:
        yield
    finally:
        if case.proc:
            harness.end_group(case.proc)
            case.proc.wait(WAIT)
            for pipe in (case.proc.stdout, case.proc.stderr):
                if pipe:
                    pipe.close()
            case.proc = None
        lost, XVFB = XVFB, shared
        lost.stop()


@contextlib.contextmanager
def display_with_twm(case):
    """A private Xvfb with twm, for one case: yields twm's process. On the
    way out twm, the case's drovel (and its group) and that display end,
    and the tests' display is the shared one again."""
    with own_display(case):
        wm = start_twm(case)
        try:
            yield wm
        finally:
            wm.kill()
            wm.wait(WAIT)


def start_twm(case):
    """Starts twm on the tests' display (the case is skipped where twm or
    xwininfo is missing); returns once it manages the screen."""
    for tool in ("twm", "xwininfo"):
        if not shutil.which(tool):
            case.skipTest(tool + " is not installed")
    rc = os.path.join(case.work, ".twmrc")
    with open(rc, "w") as f:
        f.write("NoGrabServer\n" + "".join('%s "%s"\n' % (what, TWM_FONT) for what in
                                           ("TitleFont", "ResizeFont", "MenuFont", "IconFont", "IconManagerFont")))
    log = os.path.join(case.work, ".twm.log")
    with open(log, "wb") as f:
        wm = subprocess.Popen(["twm", "-f", rc], env={"DISPLAY": XVFB.display, "PATH": "/usr/bin:/bin"},
                              stdout=f, stderr=f)
    # twm takes the root window's map requests before it makes its own windows.
    deadline = time.time() + WAIT
    while " 0 children." in subprocess.run(["xwininfo", "-display", XVFB.display, "-root", "-children"],
                                           capture_output=True, text=True, timeout=WAIT).stdout:
        if wm.poll() is not None:
            with open(log) as f:
                case.fail("twm ended: %s" % f.read())
        if time.time() > deadline:
            wm.kill()
            wm.wait(WAIT)
            case.fail("twm did not come up")
        time.sleep(0.1)
    return wm


def start_xvfb():
    global XVFB
    for tool in ("Xvfb", "xdotool", "xmodmap", "import", "convert"):
        if not shutil.which(tool):
            skip_all(tool + " is not installed")
    try:
        XVFB = Xvfb()
    except (OSError, RuntimeError) as e:
        skip_all("cannot start Xvfb: %s" % e)


def stop_xvfb():
    if XVFB:
        XVFB.stop()
