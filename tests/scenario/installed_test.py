"""What a user installs, run as a user runs it: `cmake --install` into a
prefix of its own, then the installed drovel with the platform's own
programs (the configured tar, rm, mv, cp; no installation tool, as on
Debian) and no stand-in at all. The private mount namespace gives it only
a /usr/dist of the test's choosing (absent, or a small tmpfs); nothing
else of the machine is replaced.

Each case: a .tar and a .tar.gz in a download folder, answered through
the scripted back end, and once on the real Motif dialogs under Xvfb,
answered with Return as a person would.

    installed_test.py BUILD_DIR   (through ctest)
"""
import gzip
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
from xvfb import Xvfb, fresh_dialogs  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
IN_NAMESPACE = os.path.join(os.path.dirname(HERE), "in_namespace.sh")
BUILD = sys.argv[1] if len(sys.argv) > 1 else ""
FILES = {"README": b"read me\n", "bin/tool": b"#!/bin/sh\necho tool\n", ".installrc": b"dot\n"}
TREE = {"README", "bin", "bin/tool", ".installrc"}
WAIT = 20
PREFIX = None
with open(os.environ.get("DROVEL_PROGRAMS") or os.path.join(BUILD or ".", "programs.json")) as f:
    PROGRAMS = json.load(f)


def unexpected(stderr):
    """What drovel wrote to standard error: nothing, also where there is no
    installation tool (it is then not started)."""
    return stderr.splitlines()


def readme_tool():
    """The example installation tool of the README, as a site would copy it."""
    with open(os.path.join(os.path.dirname(os.path.dirname(HERE)), "README.md")) as f:
        text = f.read()
    start = text.index("    #!/bin/sh\n    # /usr/sbin/Instarra")
    lines = []
    for line in text[start:].splitlines():
        if not line.startswith("    "):
            break
        lines.append(line[4:])
    return "\n".join(lines) + "\n"


def set_tool(present):
    """The README's example tool at the configured path, or none."""
    tool = PROGRAMS["install_tool"]
    if os.path.lexists(tool):
        os.remove(tool)
    if present:
        with open(tool, "w") as f:
            f.write(readme_tool())
        os.chmod(tool, 0o755)


def skip_all(reason):
    print("skipped: " + reason)
    sys.exit(77)


def install():
    """Installs the build into a fresh prefix in the namespace's scratch."""
    global PREFIX
    PREFIX = os.path.join(os.environ["DROVEL_TEST_SCRATCH"], "installed prefix")
    subprocess.run(["cmake", "--install", BUILD, "--prefix", PREFIX], check=True, stdout=subprocess.DEVNULL)
    for root, dirs, files in os.walk(os.environ["DROVEL_TEST_SCRATCH"]):
        os.chmod(root, 0o755)


def set_dist(kind):
    """/usr/dist absent, or a small tmpfs that anyone may write."""
    while subprocess.run(["umount", "-l", "/usr/dist"], capture_output=True).returncode == 0:
        pass
    if os.path.isdir("/usr/dist"):
        shutil.rmtree("/usr/dist")
    if kind == "tmpfs":
        os.mkdir("/usr/dist")
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m,mode=1777", "drovel-dist", "/usr/dist"], check=True)


def write_archive(path, files=FILES):
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.GNU_FORMAT) as t:
        for name, content in files.items():
            info = tarfile.TarInfo(name)
            info.size, info.mode = len(content), 0o755
            t.addfile(info, io.BytesIO(content))
    raw = data.getvalue()
    with open(path, "wb") as f:
        f.write(gzip.compress(raw) if path.endswith(".gz") else raw)


def tree(path):
    found = set()
    for root, dirs, files in os.walk(path):
        found.update(os.path.relpath(os.path.join(root, n), path) for n in dirs + files)
    return found


class Installed(unittest.TestCase):
    def setUp(self):
        self.downloads = tempfile.mkdtemp(prefix="Downloads-", dir=os.environ["DROVEL_TEST_HOME"])
        self.env = {"PATH": "/usr/bin:/bin", "HOME": self.downloads}
        self.env.update({k: v for k, v in os.environ.items() if k.startswith(("ASAN_", "LSAN_", "UBSAN_"))})

    def tearDown(self):
        shutil.rmtree(self.downloads, ignore_errors=True)
        set_dist("absent")
        set_tool(False)

    def drovel(self, archive, answers):
        script = os.path.join(self.downloads, ".answers")
        with open(script, "w") as f:
            f.write("".join(a + "\n" for a in answers))
        return subprocess.run([os.path.join(PREFIX, "bin", "drovel"), archive], cwd=self.downloads,
                              env=dict(self.env, TEV_SCRIPT=script), capture_output=True, text=True, timeout=60)

    def staging_dirs(self, where):
        return [os.path.join(where, n) for n in os.listdir(where) if n.startswith("dist")]

    def test_kept_beside_the_download(self):
        # No /usr/dist: the distribution is unpacked beside the download, no
        # installation tool runs, and Save keeps it where it is.
        set_dist("absent")
        for name in ("hello.tar", "hello.tar.gz"):
            with self.subTest(name):
                archive = os.path.join(self.downloads, name)
                write_archive(archive)
                run = self.drovel(archive, ["1", "1", "1"])     # Save, the offered path, OK
                self.assertEqual((run.returncode, unexpected(run.stderr)), (0, []))
                kept = self.staging_dirs(self.downloads)
                self.assertEqual(len(kept), 1, os.listdir(self.downloads))
                self.assertEqual(tree(kept[0]), TREE, "the tree whole")
                self.assertGreater(os.path.getsize(archive), 0, "no tool: the download stays whole")
                shutil.rmtree(kept[0])

    def test_desktop_database_names_drovel(self):
        # Installed into the live system (no DESTDIR), the types list drovel.
        if not shutil.which("update-desktop-database"):
            self.skipTest("update-desktop-database is not installed")
        with open(os.path.join(PREFIX, "share", "applications", "mimeinfo.cache")) as f:
            cache = f.read()
        self.assertIn("application/x-compressed-tar=drovel.desktop;", cache)
        self.assertIn("application/x-tar=drovel.desktop;", cache)

    def test_saved_in_usr_dist(self):
        set_dist("tmpfs")
        archive = os.path.join(self.downloads, "hello.tar.gz")
        write_archive(archive)
        run = self.drovel(archive, ["1", "1"])                   # Save, OK
        self.assertEqual((run.returncode, unexpected(run.stderr)), (0, []))
        self.assertEqual(tree("/usr/dist"), TREE)
        self.assertGreater(os.path.getsize(archive), 0)

    def test_opened_from_the_desktop(self):
        # A double click: gio opens the download with the default application
        # for its type, drovel's installed desktop entry, in a private XDG
        # data folder with the system's MIME database.
        if not shutil.which("gio"):
            self.skipTest("gio is not installed")
        if not os.path.exists("/usr/share/mime/mime.cache"):
            self.skipTest("no MIME database in /usr/share/mime")
        config = os.path.join(self.downloads, ".config")
        os.mkdir(config)
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\napplication/x-compressed-tar=drovel.desktop\n")
        keep = ["Save", "Remove"]
        only = ["Keep it", "Remove"]
        failing = dict(FILES, **{"install.sh": b"#!/bin/sh\nexit 3\n"})
        cases = [
            # name, tool, files, answers (Remove ...), dialogs' labels, download emptied
            ("no installation tool", False, FILES, ["0"], [keep], False),
            ("a tool that fails: Keep it, then Remove, Remove", True, failing, ["0", "1", "0", "0"],
             [keep, only, keep, only], True),
            ("a tool with nothing to do", True, FILES, ["0"], [keep], True),
        ]
        for name, tool, files, answers, labels, emptied in cases:
            with self.subTest(name):
                set_tool(tool)
                archive = os.path.join(self.downloads, "hello-1.0.tar.gz")
                write_archive(archive, files)
                script, transcript = os.path.join(self.downloads, ".answers"), os.path.join(self.downloads, ".events")
                with open(script, "w") as f:
                    f.write("".join(a + "\n" for a in answers))
                env = dict(self.env, PATH=os.path.join(PREFIX, "bin") + ":/usr/bin:/bin", XDG_CONFIG_HOME=config,
                           XDG_DATA_HOME=os.path.join(self.downloads, ".local", "share"),
                           XDG_DATA_DIRS=os.path.join(PREFIX, "share") + ":/usr/share",
                           TEV_SCRIPT=script, TEV_TRANSCRIPT=transcript)
                gio = subprocess.Popen(["gio", "open", archive], cwd=self.downloads, env=env,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
                self.assertEqual(gio.wait(timeout=WAIT), 0, gio.stderr.read())
                gio.stdout.close()
                gio.stderr.close()
                wait_for_group(gio.pid)
                with open(transcript) as f:
                    posts = [json.loads(l) for l in f if '"post"' in l and '"answer"' in l]
                self.assertEqual([[l for l in p["labels"] if l] for p in posts], labels)
                self.assertEqual(os.path.getsize(archive) == 0, emptied)
                self.assertEqual(self.staging_dirs(self.downloads), [], "removed")
                os.remove(transcript)

    def test_on_the_real_dialogs(self):
        for tool in ("Xvfb", "xdotool"):
            if not shutil.which(tool):
                self.skipTest(tool + " is not installed")
        set_dist("absent")
        archive = os.path.join(self.downloads, "hello.tar")
        write_archive(archive)
        xvfb = Xvfb()
        proc = None
        try:
            proc = subprocess.Popen([os.path.join(PREFIX, "bin", "drovel"), archive], cwd=self.downloads,
                                    env=dict(self.env, DISPLAY=xvfb.display), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, start_new_session=True)
            answered = answer_with_return(xvfb.display, proc)
            err = proc.communicate(timeout=WAIT)[1].decode()
        finally:
            if proc:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)  # it, and whatever it left running
                except ProcessLookupError:
                    pass
                proc.wait()
            xvfb.stop()
        self.assertEqual((proc.returncode, unexpected(err)), (0, []))
        self.assertEqual(answered, ["question_popup", "file_chooser_popup", "question_popup"])
        kept = self.staging_dirs(self.downloads)
        self.assertEqual(len(kept), 1)
        self.assertEqual(tree(kept[0]), TREE)
        self.assertGreater(os.path.getsize(archive), 0)


def wait_for_group(group):
    """Waits until every process of the group (what gio started) has ended."""
    deadline = time.time() + WAIT
    while time.time() < deadline:
        try:
            os.killpg(group, 0)
        except ProcessLookupError:
            return
        time.sleep(0.05)
    os.killpg(group, signal.SIGKILL)
    raise AssertionError("the program that gio started did not end")


def answer_with_return(display, proc):
    """Presses Return in each dialog that comes up until drovel ends;
    returns the classes of the dialogs answered."""
    xdo = {"DISPLAY": display, "PATH": "/usr/bin:/bin"}
    seen, answered = set(), []
    deadline = time.time() + WAIT
    while proc.poll() is None and time.time() < deadline:
        fresh = fresh_dialogs(display, ("question_popup", "file_chooser_popup"), seen)
        if not fresh:
            time.sleep(0.1)
            continue
        kind, window = fresh[0]
        seen.add(window)
        time.sleep(0.3)  # let the toolkit take the focus it asked for
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], env=xdo)
        answered.append(kind)
        deadline = time.time() + WAIT
    return answered


if __name__ == "__main__":
    if not BUILD:
        skip_all("needs the build folder (run through ctest)")
    if os.environ.get("DROVEL_IN_NAMESPACE") != "1":
        os.execv(IN_NAMESPACE, [IN_NAMESPACE, sys.executable] + sys.argv)
    install()
    unittest.main(argv=sys.argv[:1], verbosity=2)
