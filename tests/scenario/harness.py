"""Runs the built drovel, unchanged, inside a private mount namespace.

The test re-executes itself through tests/in_namespace.sh, which overlays
/usr with a scratch layer, so that /usr/dist can be a tmpfs of a chosen
size, read-only, a plain file or absent, and the stand-in programs sit at
the paths the build configured for the platform's programs (PROGRAMS: the
tar, the installation tool, ...). The real tar, rm, mv and cp are kept
aside first (REAL), for stand-ins that call them. The host is never
changed. Where no namespace can be made, the test exits 77 (skipped).

The programs under test are copied into the namespace's scratch folder
first, so that an unprivileged user can run them from a checkout that only
its owner can read (root's home), and so that no path handed to the
dynamic loader holds a blank.
"""
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

from xvfb import WAIT, Xvfb, fresh_dialogs  # noqa: F401  (the one Xvfb starter of the tests)

BIN = os.environ.get("DROVEL_BIN", "")
INSTARRA = os.environ.get("INSTARRA_STANDIN", "")
SKIP = 77


def _read_programs():
    path = os.environ.get("DROVEL_PROGRAMS", "")
    if not path:
        return {}
    with open(path) as f:
        return json.load(f)


# The platform's programs as the build configured them (programs.json).
PROGRAMS = _read_programs()
# The real programs, kept aside in the scratch folder: key -> path.
REAL = {}


class _Texts:
    """The program's dialog texts by their names in installer/messages.h
    (from the drovel-messages program); texts with a path hold {0}."""

    def __getattr__(self, name):
        if "_texts" not in self.__dict__:
            program = os.environ.get("DROVEL_MESSAGES", "")
            if not program:
                skip_all("DROVEL_MESSAGES must name the built drovel-messages (run through ctest)")
            self.__dict__["_texts"] = json.loads(subprocess.run([program], check=True, capture_output=True,
                                                                text=True, timeout=WAIT).stdout)
        return self.__dict__["_texts"][name]


TEXT = _Texts()


def skip_all(reason):
    print("skipped: " + reason)
    sys.exit(SKIP)


def sh(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True, timeout=WAIT)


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
    if not BIN or not INSTARRA or not PROGRAMS:
        skip_all("DROVEL_BIN, INSTARRA_STANDIN and DROVEL_PROGRAMS must name the built programs (run through ctest)")
    if os.environ.get("DROVEL_IN_NAMESPACE") == "1":
        return
    os.execv(IN_NAMESPACE, [IN_NAMESPACE, sys.executable] + sys.argv)


SCRATCH = None


def _copy_programs():
    """Copies the programs under test into the scratch folder, readable by
    everyone, and points the tests at the copies."""
    global BIN
    programs = os.path.join(SCRATCH, "programs")
    lib = os.path.join(programs, "lib")
    os.makedirs(os.path.join(programs, "bin"))
    copied = os.path.join(programs, "bin", os.path.basename(BIN))
    shutil.copy2(BIN, copied)
    # drovel finds its framework through its run path, $ORIGIN/../lib/drovel.
    private = os.path.join(os.path.dirname(BIN), "..", "lib", "drovel")
    if os.path.isdir(private):
        shutil.copytree(private, os.path.join(lib, "drovel"))
    # And its catalogs beside its bin/, in share/locale.
    catalogs = os.path.join(os.path.dirname(BIN), "..", "share", "locale")
    if os.path.isdir(catalogs):
        shutil.copytree(catalogs, os.path.join(programs, "share", "locale"))
    BIN = os.environ["DROVEL_BIN"] = copied
    for name in ("FAILING_SYNCFS", "FAILING_PREAD", "REFUSED_SPLICE", "SWAPPED_ARCHIVE", "CUT_DOWNLOAD",
                 "MISSING_CODECS", "FAKE_STATFS"):
        if os.environ.get(name):
            os.environ[name] = shutil.copy2(os.environ[name], os.path.join(programs, "lib"))
    options = os.environ.get("LSAN_OPTIONS", "")
    found = re.search(r"suppressions=('[^']*'|[^:]*)", options)
    if found:
        supp = shutil.copy2(found.group(1).strip("'"), os.path.join(programs, "lsan.supp"))
        os.environ["LSAN_OPTIONS"] = options.replace(found.group(0), "suppressions=" + supp)
    for root, dirs, files in os.walk(programs):
        for n in dirs + files:
            os.chmod(os.path.join(root, n), 0o755)


def _keep_real_programs():
    real = os.path.join(SCRATCH, "real")
    os.makedirs(real)
    for key in ("tar", "rm", "mv", "cp"):
        REAL[key] = shutil.copy2(os.path.realpath(PROGRAMS[key]), os.path.join(real, key))


def prepare_usr():
    """Copies the programs, keeps the real ones aside and puts the
    stand-ins in place in the namespace's /usr."""
    global SCRATCH
    SCRATCH = os.environ["DROVEL_TEST_SCRATCH"]
    os.chmod(SCRATCH, 0o755)
    _copy_programs()
    _keep_real_programs()
    set_tar()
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


def set_program(key, script=None, present=True):
    """Makes the configured program KEY the real one, a shell script (in
    which REAL names the real program), or absent."""
    path = PROGRAMS[key]
    if script is not None:
        replace_file(path, "#!/bin/sh\nREAL=%s\n%s\n" % (shlex.quote(REAL[key]), script))
        return
    if os.path.lexists(path):
        os.remove(path)
    if present:
        os.symlink(REAL[key], path)


def set_tar(script=None, present=True):
    """Makes the configured tar the machine's tar, a shell script (in which
    REAL names the real tar: exec "$REAL" "$@"), or absent."""
    set_program("tar", script, present)


def set_instarra(present):
    path = PROGRAMS["install_tool"]
    if present:
        replace_file(path, source=INSTARRA)
    elif os.path.lexists(path):
        os.remove(path)


def unmount_all(path):
    """Unmounts every file system mounted at path; one still in use (by a
    process that a test killed and that has not ended yet) is detached."""
    while subprocess.run(["umount", "-l", path], capture_output=True, timeout=WAIT).returncode == 0:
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


def end_group(group):
    """Kills what is left of a process group that a test started and waits
    until it is gone, at most 10 s; True when something was left running.
    group: the leader's pid, or its Popen. A leader that is this process's
    child is reaped (a zombie still counts as a member of the group): through
    its Popen when given one, which then keeps the leader's status."""
    proc = group if isinstance(group, subprocess.Popen) else None
    pid = proc.pid if proc else group

    def reap():
        if proc:
            proc.poll()
            return
        try:
            os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            pass  # not this process's child, or reaped already

    reap()
    left = False
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            os.killpg(pid, signal.SIGKILL)
        except ProcessLookupError:
            return left
        left = True
        time.sleep(0.01)
        reap()
    return left


def read_instarra_record(path):
    """The calls the installation-tool stand-in recorded: (each call's lines,
    "cwd=..." first, then the arguments; and for each call what it saw, from
    its "staging=", "events=" and "env=" lines)."""
    calls, seen = [], []
    if os.path.exists(path):
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            for c in f.read().split("--end--\n"):
                if not c:
                    continue
                lines = c.strip("\n").split("\n")
                calls.append([l for l in lines if not l.startswith(("staging=", "events=", "env="))])
                seen.append(dict(l.split("=", 1) for l in lines if l.startswith(("staging=", "events=", "env="))))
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
    """A fresh work directory (world-writable with the sticky bit, as /tmp,
    for runs as another user)."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="drovel-case-", dir=SCRATCH + "/home")
        os.chmod(self.work, 0o1777)  # any user may write; none may swap another's entries
        set_dist("tmpfs")
        set_tar()
        set_program("rm")
        set_program("mv")
        set_program("cp")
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
               display=None, timeout=60, wrapper=(), tag="", preload=None):
        """Runs drovel; tag keeps the files of runs at the same time apart;
        preload names the variable that names a library to preload (the
        run fails the test when the library did not load)."""
        script = os.path.join(self.work, ".script" + tag)
        transcript = os.path.join(self.work, ".transcript" + tag)
        record = os.path.join(self.work, ".instarra" + tag)
        for p in (transcript, record):
            if os.path.exists(p):
                os.remove(p)
        with open(script, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write("".join(a + "\n" for a in answers))
        e = {"PATH": "/usr/bin:/bin", "HOME": self.work, "INSTARRA_RECORD": record,
             "INSTARRA_TRANSCRIPT": transcript}
        e.update(sanitizer_env())
        if display is None:
            e.update(TEV_SCRIPT=script, TEV_TRANSCRIPT=transcript)
        else:
            e["DISPLAY"] = display
        if debug:
            e["DROVEL_DEBUG"] = ""
        mark = os.path.join(self.work, ".preloaded" + tag)
        if preload:
            if os.path.exists(mark):
                os.remove(mark)
            # The preloaded library comes after the sanitizer runtime, which would object.
            e.update(LD_PRELOAD=os.environ[preload], DROVEL_PRELOAD_MARK=mark,
                     ASAN_OPTIONS="verify_asan_link_order=0:" + os.environ.get("ASAN_OPTIONS", ""))
        e.update(env or {})
        cmd = list(wrapper) + [BIN] + list(args)
        if user is not None:
            cmd = as_user(user) + cmd
        old = os.umask(umask) if umask is not None else None
        # In a process group of its own: whatever it leaves running is ended
        # with it and fails the test.
        try:
            child = subprocess.Popen(cmd, cwd=cwd or self.work, env=e, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, start_new_session=True)
        finally:
            if old is not None:
                os.umask(old)
        try:
            out, err = child.communicate(timeout=timeout)
        finally:
            left = end_group(child)
            child.wait(WAIT)
        self.assertFalse(left, "drovel left processes running: %s" % err)
        proc = subprocess.CompletedProcess(cmd, child.returncode, out, err)
        if preload:
            self.assertTrue(os.path.exists(mark), "the preloaded %s did not load: %s" % (preload, proc.stderr))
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

    def assert_unpack_failed(self, run, archive, where="/usr/dist", ends_early=False, text=None):
        """The run ended on the unpack's notice (text, by default the damaged
        archive's, filled in; ends_early adds the line of a download that ends before its
        last member, None accepts it either way): with the paragraph that
        says where the partial tree is when one stayed in where, and no empty
        staging directory left."""
        (labels, message, _), = run.dialogs()
        self.assertEqual(labels, (TEXT.okLabel,))
        left = [os.path.join(where, n) for n in self.staging_dirs(where)]
        first = text if text is not None else TEXT.unpackFailedText.format(archive)
        if ends_early or (ends_early is None and message.startswith(first + TEXT.endsEarlyText.format(archive))):
            first += TEXT.endsEarlyText.format(archive)
        if left:
            self.assertEqual(len(left), 1, left)
            self.assertTrue(os.listdir(left[0]), "an empty staging directory is removed")
            self.assertEqual(message, first + TEXT.unpackLeftText.format(left[0]))
        else:
            self.assertEqual(message, first)
        return left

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
