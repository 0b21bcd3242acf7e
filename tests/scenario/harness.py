"""Runs the built drovel, unchanged, inside a private mount namespace.

The test re-executes itself through tests/in_namespace.sh, which overlays
/usr with a scratch layer, so that /usr/dist can be a tmpfs of a chosen
size, read-only, a plain file or absent, and the stand-in programs sit at
their fixed paths (/sbin/tar, /usr/sbin/Instarra). The host is never
changed. Where no namespace can be made, the test exits 77 (skipped).
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from xvfb import Xvfb  # noqa: E402,F401  (the one Xvfb starter of the tests)

BIN = os.environ.get("DROVEL_BIN", "")
INSTARRA = os.environ.get("INSTARRA_STANDIN", "")
SKIP = 77


class _Texts:
    """The program's dialog texts by their names in installer/messages.h
    (from the drovel-messages program); texts with a path hold {0}."""

    def __getattr__(self, name):
        if "_texts" not in self.__dict__:
            program = os.environ.get("DROVEL_MESSAGES", "")
            if not program:
                skip_all("DROVEL_MESSAGES must name the built drovel-messages (run through ctest)")
            self.__dict__["_texts"] = json.loads(subprocess.run([program], check=True, capture_output=True,
                                                                text=True).stdout)
        return self.__dict__["_texts"][name]


TEXT = _Texts()


def skip_all(reason):
    print("skipped: " + reason)
    sys.exit(SKIP)


def sh(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True)


SOURCE = os.environ.get("DROVEL_SOURCE") or os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
IN_NAMESPACE = os.path.join(SOURCE, "tests", "in_namespace.sh")
# In a user namespace made by a normal user only that user's uid is mapped
# (as root). A case that runs the program as an unprivileged user then runs
# it in a nested user namespace where the same uid is that user: without
# root's rights, as with setpriv under a real root.
ONE_UID = os.environ.get("DROVEL_TEST_ONE_UID") == "1"


def as_user(uid):
    """The command prefix that runs a program as uid, without root's rights."""
    if ONE_UID:
        return ["unshare", "--user", "--map-user=%d" % uid, "--map-group=%d" % uid]
    return ["setpriv", "--reuid", str(uid), "--regid", str(uid), "--clear-groups"]


def enter_namespace():
    """Re-executes this test inside a private mount namespace, once."""
    if not BIN or not INSTARRA:
        skip_all("DROVEL_BIN and INSTARRA_STANDIN must name the built programs (run through ctest)")
    if os.environ.get("DROVEL_IN_NAMESPACE") == "1":
        return
    os.execv(IN_NAMESPACE, [IN_NAMESPACE, sys.executable] + sys.argv)


SCRATCH = None


def prepare_usr():
    """Puts the stand-ins in place in the namespace's /usr."""
    global SCRATCH
    SCRATCH = os.environ["DROVEL_TEST_SCRATCH"]
    set_tar("/usr/bin/tar")
    set_instarra(True)


def replace_file(path, data=None, source=None, mode=0o755):
    """Puts a new file at path (never writing into the one there: in a user
    namespace that file may belong to an unmapped owner)."""
    if os.path.lexists(path):
        os.remove(path)
    if source is not None:
        shutil.copyfile(source, path)
    else:
        with open(path, "w") as f:
            f.write(data)
    os.chmod(path, mode)


def set_tar(target=None, script=None):
    """Makes /sbin/tar the machine's tar (a link to target) or a shell script."""
    path = "/usr/sbin/tar"
    if script is not None:
        replace_file(path, "#!/bin/sh\n" + script + "\n")
        return
    if os.path.lexists(path):
        os.remove(path)
    if target:
        os.symlink(target, path)


def set_instarra(present):
    path = "/usr/sbin/Instarra"
    if present:
        replace_file(path, source=INSTARRA)
    elif os.path.lexists(path):
        os.remove(path)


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
        # Read-only from the start: a user namespace may not remount.
        sh("mount", "-t", "tmpfs", "-o", "size=%s,mode=1777%s" % (size, ",ro" if kind == "ro" else ""),
           "drovel-dist", "/usr/dist")
    if kind == "dir":
        os.chmod("/usr/dist", 0o1777)


def mount_tmpfs(path, size="64m"):
    os.makedirs(path, exist_ok=True)
    sh("mount", "-t", "tmpfs", "-o", "size=%s,mode=1777" % size, "drovel-fs", path)


def sanitizer_env():
    """The sanitizer settings of the test run, for the programs it starts."""
    return {k: v for k, v in os.environ.items() if k.startswith(("ASAN_", "LSAN_", "UBSAN_"))}


def read_instarra_record(path):
    """The calls the installation-tool stand-in recorded: (each call's lines,
    "cwd=..." first, then the arguments; and for each call what it saw, from
    its "staging=" and "events=" lines)."""
    calls, seen = [], []
    if os.path.exists(path):
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            for c in f.read().split("--end--\n"):
                if not c:
                    continue
                lines = c.strip("\n").split("\n")
                calls.append([l for l in lines if not l.startswith(("staging=", "events="))])
                seen.append(dict(l.split("=", 1) for l in lines if l.startswith(("staging=", "events="))))
    return calls, seen


class Run:
    def __init__(self, proc, transcript, record):
        self.status = proc.returncode
        self.stdout = proc.stdout
        self.stderr = proc.stderr
        self.events = transcript
        self.instarra, self.instarra_saw = read_instarra_record(record)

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
               display=None, timeout=60, wrapper=(), tag=""):
        """Runs drovel; tag keeps the files of runs at the same time apart."""
        script = os.path.join(self.work, ".script" + tag)
        transcript = os.path.join(self.work, ".transcript" + tag)
        record = os.path.join(self.work, ".instarra" + tag)
        for p in (transcript, record):
            if os.path.exists(p):
                os.remove(p)
        with open(script, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write("".join(a + "\n" for a in answers))
        e = {"PATH": "/usr/bin:/bin", "INSTARRA_RECORD": record, "INSTARRA_TRANSCRIPT": transcript}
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
            cmd = as_user(user) + cmd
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
        return Run(proc, events, record)

    def staging_of(self, run):
        call = run.instarra[0]
        self.assertEqual(call[1:2] + call[3:], ["-f", "-Vbackground:off", "-V", "auto_inst_new:on"])
        self.assertEqual(call[0], "cwd=/tmp")
        return call[2]

    def assert_emptied(self, archive):
        self.assertTrue(os.path.isfile(archive))
        self.assertEqual(os.path.getsize(archive), 0)

    def naming(self, choices, archive=None, env=None):
        """Runs with /usr/dist absent, "Save" at the keep question, then the given chooser answers."""
        set_dist("absent")
        archive = archive or self.archive()
        run = self.drovel([archive], answers=["1"] + choices, env=env)
        staging = self.staging_of(run)
        self.assert_emptied(archive)
        self.assertEqual(run.dialogs()[0], ((TEXT.saveLabel, TEXT.removeLabel), TEXT.namedKeepQuestion.format(staging), 1))
        starts = {(e["directory"], e["selection"]) for e in run.events
                  if e["event"] == "post" and e["kind"] == "fileSelection"}
        self.assertEqual(starts, {(os.path.dirname(staging), staging)}, "every chooser starts from the staging path")
        return run, staging

    def staging_dirs(self, where):
        return sorted(n for n in os.listdir(where) if re.fullmatch(r"dist[A-Za-z0-9]{6}", n))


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
