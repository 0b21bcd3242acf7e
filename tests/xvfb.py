#!/usr/bin/env python3
"""The one way the tests, the demo and the benchmarks start an X server: a
private Xvfb on a free display (-displayfd), with bounded waits.

As a module: Xvfb() starts one server; .display names it, .stop() ends it;
fresh_dialogs() finds the dialogs newly shown on a display.
As a program: xvfb.py [--displays N] -- COMMAND...  starts N servers (one
by default), runs COMMAND with DISPLAY naming the first and
DROVEL_TEST_DISPLAYS naming all of them (blank-separated), stops them and
exits with COMMAND's status; 77 (skipped) with the reason when no server
starts.
"""
import os
import select
import subprocess
import sys
import time

WAIT = 20  # seconds: bound on every wait for the server, a client of it or a process to end


def fresh_dialogs(display, classnames, seen):
    """The dialog windows of those classes now visible on display that are
    not in seen, as (class, window), classes in the order given."""
    env = {"DISPLAY": display, "PATH": "/usr/bin:/bin"}
    fresh = []
    for c in classnames:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", "^%s$" % c], env=env,
                               capture_output=True, text=True, timeout=WAIT).stdout.split()
        fresh += [(c, w) for w in found if w not in seen]
    return fresh


class Xvfb:
    """A private X server on a free display (-displayfd), taking clients."""

    def __init__(self, wait=WAIT, screen="1024x768x24"):
        r, w = os.pipe()
        # -noreset: a server that resets when its last client leaves refuses
        # the next one for a moment. -nolisten unix: clients reach it through
        # the abstract socket alone, so no /tmp/.X11-unix is made (which the
        # first user to make it would own).
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-noreset", "-screen", "0", screen,
                                      "-nolisten", "tcp", "-nolisten", "unix"], pass_fds=[w],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        # Xvfb writes the number and its newline apart, and dies when the second
        # write finds the pipe closed: read the whole line.
        number = b""
        deadline = time.time() + wait
        while not number.endswith(b"\n") and time.time() < deadline:
            ready, _, _ = select.select([r], [], [], 1)
            if ready:
                chunk = os.read(r, 16)
                if not chunk:
                    break
                number += chunk
        os.close(r)
        if not number.strip():
            self.kill()
            raise RuntimeError("Xvfb did not report a display")
        self.display = ":" + number.decode().strip()
        # Bounded wait until the server takes clients, before any test relies on it.
        while not self.takes_clients(wait):
            if time.time() > deadline or self.proc.poll() is not None:
                self.kill()
                raise RuntimeError("Xvfb on %s takes no clients" % self.display)
            time.sleep(0.1)

    def takes_clients(self, wait):
        try:
            return subprocess.run(["xdpyinfo", "-display", self.display], capture_output=True,
                                  timeout=wait).returncode == 0
        except subprocess.TimeoutExpired:
            return False

    def stop(self, wait=WAIT):
        """Ends the server: terminated, killed if it has not ended within wait."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(wait)
            except subprocess.TimeoutExpired:
                self.kill()

    def kill(self):
        self.proc.kill()
        self.proc.wait(WAIT)


def main(argv):
    count = 1
    if argv[:1] == ["--displays"]:
        count = int(argv[1])
        argv = argv[2:]
    if argv[:1] == ["--"]:
        argv = argv[1:]
    if not argv:
        print("usage: xvfb.py [--displays N] -- COMMAND...", file=sys.stderr)
        return 2
    servers = []
    try:
        for _ in range(count):
            try:
                servers.append(Xvfb())
            except (OSError, RuntimeError) as e:
                print("skipped: cannot start Xvfb: %s" % e)
                return 77
        env = dict(os.environ, DISPLAY=servers[0].display,
                   DROVEL_TEST_DISPLAYS=" ".join(s.display for s in servers))
        return subprocess.call(argv, env=env)
    finally:
        for s in servers:
            s.stop()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
