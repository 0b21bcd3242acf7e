"""Runs the built drovel, unchanged, inside a private mount namespace.

/usr is overlaid with a scratch layer, so that /usr/dist can be a tmpfs of a
chosen size, read-only, a plain file or absent, and the stand-in programs
sit at their fixed paths (/sbin/tar, /usr/sbin/Instarra). The host is never
changed. Where no namespace can be made, the test exits 77 (skipped).
"""
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

BIN = os.environ.get("DROVEL_BIN", "")
INSTARRA = os.environ.get("INSTARRA_STANDIN", "")
SKIP = 77


def skip_all(reason):
    print("skipped: " + reason)
    sys.exit(SKIP)


def sh(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True)


def enter_namespace():
    """Re-executes this test inside a private mount namespace, once."""
    if not BIN or not INSTARRA:
        skip_all("DROVEL_BIN and INSTARRA_STANDIN must name the built programs (run through ctest)")
    if os.environ.get("DROVEL_IN_NAMESPACE") == "1":
        return
    ns = ["unshare", "-m", "--propagation", "private"]
    if os.geteuid() != 0:
        ns = ["unshare", "-r", "-m", "--propagation", "private"]
    probe = subprocess.run(ns + ["true"], capture_output=True, text=True)
    if probe.returncode != 0:
        skip_all("cannot make a private mount namespace: " + probe.stderr.strip())
    env = dict(os.environ, DROVEL_IN_NAMESPACE="1")
    os.execvpe(ns[0], ns + [sys.executable] + sys.argv, env)


SCRATCH = None


def prepare_usr():
    """Overlays /usr with a scratch layer and puts the stand-ins in place."""
    global SCRATCH
    SCRATCH = tempfile.mkdtemp(prefix="drovel-ns-")
    os.chmod(SCRATCH, 0o777)
    if sh("mount", "-t", "tmpfs", "drovel-scratch", SCRATCH, check=False).returncode != 0:
        skip_all("cannot mount a tmpfs in the namespace")
    for d in ("upper", "work", "home"):
        os.mkdir(os.path.join(SCRATCH, d))
    os.chmod(os.path.join(SCRATCH, "home"), 0o1777)
    opts = "lowerdir=/usr,upperdir=%s/upper,workdir=%s/work" % (SCRATCH, SCRATCH)
    r = sh("mount", "-t", "overlay", "drovel-usr", "-o", opts, "/usr", check=False)
    if r.returncode != 0:
        skip_all("cannot overlay /usr: " + r.stderr.strip())
    set_tar("/usr/bin/tar")
    set_instarra(True)


def set_tar(target=None, script=None):
    """Makes /sbin/tar the machine's tar (a link to target) or a shell script."""
    path = "/usr/sbin/tar"
    if os.path.lexists(path):
        os.remove(path)
    if script is not None:
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + script + "\n")
        os.chmod(path, 0o755)
    elif target:
        os.symlink(target, path)


def set_instarra(present):
    path = "/usr/sbin/Instarra"
    if os.path.lexists(path):
        os.remove(path)
    if present:
        shutil.copy(INSTARRA, path)
        os.chmod(path, 0o755)


def unmount_all(path):
    """Unmounts every file system mounted at path; one still in use (by a
    process that a test killed and that has not ended yet) is detached."""
    while subprocess.run(["umount", "-l", path], capture_output=True).returncode == 0:
        pass


def set_dist(kind, size="64m"):
    """kind: absent, dir (on /usr's file system), tmpfs, ro, file."""
    unmount_all("/usr/dist")
    if os.path.isdir("/usr/dist") and not os.path.islink("/usr/dist"):
        shutil.rmtree("/usr/dist")
    elif os.path.lexists("/usr/dist"):
        os.remove("/usr/dist")
    if kind == "absent":
        return
    if kind == "file":
        open("/usr/dist", "w").close()
        return
    os.mkdir("/usr/dist")
    if kind in ("tmpfs", "ro"):
        sh("mount", "-t", "tmpfs", "-o", "size=%s,mode=1777" % size, "drovel-dist", "/usr/dist")
    if kind == "ro":
        sh("mount", "-o", "remount,ro", "/usr/dist")
    if kind == "dir":
        os.chmod("/usr/dist", 0o1777)


def mount_tmpfs(path, size="64m"):
    os.makedirs(path, exist_ok=True)
    sh("mount", "-t", "tmpfs", "-o", "size=%s,mode=1777" % size, "drovel-fs", path)


def sanitizer_env():
    """The sanitizer settings of the test run, for the programs it starts."""
    return {k: v for k, v in os.environ.items() if k.startswith(("ASAN_", "LSAN_", "UBSAN_"))}


class Run:
    def __init__(self, proc, transcript, record):
        self.status = proc.returncode
        self.stdout = proc.stdout
        self.stderr = proc.stderr
        self.events = transcript
        self.instarra = record

    def dialogs(self):
        """(labels without nulls, message, answer) of every question or notice answered."""
        return [(tuple(l for l in e["labels"] if l is not None), e["message"], e.get("answer"))
                for e in self.events
                if e["event"] == "post" and e["mode"] == "answer" and e["kind"] != "fileSelection"]

    def kinds(self):
        return [e["event"] for e in self.events]


def make_archive(path, files, mode=0o644):
    """Writes a tar archive holding files {name: bytes}; names ending in / are directories."""
    src = tempfile.mkdtemp(prefix="drovel-src-")
    for name, data in files.items():
        full = os.path.join(src, name)
        if name.endswith("/"):
            os.makedirs(full, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
    with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as t:
        for name in sorted(os.listdir(src)):
            t.add(os.path.join(src, name), arcname=name)
    shutil.rmtree(src)
    os.chmod(path, mode)
    return path


DISTRIBUTION = {"README": b"read me\n", "bin/tool": b"#!/bin/sh\necho tool\n", ".installrc": b"dot\n",
                "doc/": b""}
DISTRIBUTION_TREE = {"README", "bin", "bin/tool", ".installrc", "doc"}


def tree(path):
    found = set()
    for root, dirs, files in os.walk(path):
        for n in dirs + files:
            found.add(os.path.relpath(os.path.join(root, n), path))
    return found


class ScenarioCase(unittest.TestCase):
    """A fresh work directory (world-writable, for runs as another user)."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="drovel-case-", dir=SCRATCH + "/home")
        os.chmod(self.work, 0o777)
        set_dist("tmpfs")
        set_tar("/usr/bin/tar")
        set_instarra(True)

    def tearDown(self):
        with open("/proc/self/mounts") as f:
            mounts = [line.split()[1] for line in f]
        for mnt in reversed(mounts):
            if mnt.startswith(self.work):
                unmount_all(mnt)
        shutil.rmtree(self.work, ignore_errors=True)

    def archive(self, name="dist.tar", files=None, where=None):
        d = where or self.work
        os.makedirs(d, exist_ok=True)
        return make_archive(os.path.join(d, name), DISTRIBUTION if files is None else files)

    def drovel(self, args, answers=(), debug=True, cwd=None, user=None, umask=None, env=None,
               display=None, timeout=60, wrapper=()):
        script = os.path.join(self.work, ".script")
        transcript = os.path.join(self.work, ".transcript")
        record = os.path.join(self.work, ".instarra")
        for p in (transcript, record):
            if os.path.exists(p):
                os.remove(p)
        with open(script, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write("".join(a + "\n" for a in answers))
        e = {"PATH": "/usr/bin:/bin", "INSTARRA_RECORD": record}
        e.update(sanitizer_env())
        if display is None:
            e.update(TEV_SCRIPT=script, TEV_TRANSCRIPT=transcript)
        else:
            e["DISPLAY"] = display
        if debug:
            e["DROVEL_DEBUG"] = ""
        e.update(env or {})
        cmd = list(wrapper) + [BIN] + list(args)
        if user is not None:
            cmd = ["setpriv", "--reuid", str(user), "--regid", str(user), "--clear-groups"] + cmd
        old = os.umask(umask) if umask is not None else None
        try:
            proc = subprocess.run(cmd, cwd=cwd or self.work, env=e, capture_output=True, timeout=timeout)
        finally:
            if old is not None:
                os.umask(old)
        events = []
        if os.path.exists(transcript):
            with open(transcript, encoding="utf-8", errors="surrogateescape") as f:
                events = [json.loads(l) for l in f]
        calls = []
        if os.path.exists(record):
            with open(record, encoding="utf-8", errors="surrogateescape") as f:
                calls = [c.strip("\n").split("\n") for c in f.read().split("--end--\n") if c]
        return Run(proc, events, calls)

    def staging_dirs(self, where):
        return sorted(n for n in os.listdir(where) if re.fullmatch(r"dist[A-Za-z0-9]{6}", n))


class Xvfb:
    """A private X server on a free display (-displayfd), taking clients."""

    def __init__(self, wait=20):
        r, w = os.pipe()
        # -noreset: a server that resets when its last client leaves refuses
        # the next one for a moment.
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-noreset", "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp"], pass_fds=[w],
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
            self.proc.kill()
            raise RuntimeError("Xvfb did not report a display")
        self.display = ":" + number.decode().strip()
        # Bounded wait until the server takes clients, before any test relies on it.
        while subprocess.run(["xdpyinfo", "-display", self.display], capture_output=True).returncode != 0:
            if time.time() > deadline or self.proc.poll() is not None:
                self.proc.kill()
                raise RuntimeError("Xvfb on %s takes no clients" % self.display)
            time.sleep(0.1)

    def stop(self, wait=20):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(wait)


def main(before=None, after=None):
    """Enters the namespace, prepares /usr, runs before(), the tests, after()."""
    enter_namespace()
    prepare_usr()
    if before:
        before()
    try:
        unittest.main(verbosity=2)
    finally:
        if after:
            after()
