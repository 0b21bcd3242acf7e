#!/usr/bin/env python3
"""The demo's run (see scripts/demo): drovel on a sample distribution with
the real dialogs, every dialog answered with Return, screenshots and a
transcript into the output folder."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tarfile
import time

sys.dont_write_bytecode = True  # the checkout stays as it was
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("DROVEL_BUILD", os.path.join(ROOT, "build"))
os.environ.setdefault("DROVEL_BIN", os.path.join(BUILD, "bin/drovel"))
os.environ.setdefault("INSTARRA_STANDIN", os.path.join(BUILD, "bin/instarra-standin"))
os.environ.setdefault("DROVEL_PROGRAMS", os.path.join(BUILD, "programs.json"))
import harness  # noqa: E402

WAIT = 30
NAMED_FOLDER = "Загрузки"
DIALOGS = ("busy_popup", "question_popup", "file_chooser_popup")
# twm opens every font as a font set of the locale's character type: name
# fonts that xfonts-base has in ISO 10646 too, for each use, or it ends at
# once under a UTF-8 locale ("unable to open fontset").
TWM_FONT = "-misc-fixed-bold-r-normal--13-*-*-*-*-*-*-*"
TITLE_BACKGROUND = (70, 130, 180)  # steelblue
TWMRC = """RandomPlacement
DecorateTransients
UsePPosition "on"
NoGrabServer
TitleFont "{0}"
ResizeFont "{0}"
MenuFont "{0}"
IconFont "{0}"
IconManagerFont "{0}"
Color {{ TitleBackground "steelblue" TitleForeground "white" BorderColor "gray40" }}
""".format(TWM_FONT)


def start_private_display(out, helpers):
    """Starts an Xvfb and twm on it, both added to helpers; returns the display."""
    try:
        xvfb = harness.Xvfb(wait=WAIT)
    except RuntimeError as e:
        raise OSError(str(e))
    helpers.append(xvfb.proc)
    rc = os.path.join(out, ".twmrc")
    with open(rc, "w") as f:
        f.write(TWMRC)
    log = open(os.path.join(out, "twm.log"), "wb")
    wm = subprocess.Popen(["twm", "-f", rc], env=dict(os.environ, DISPLAY=xvfb.display),
                          stdout=log, stderr=log)
    helpers.insert(0, wm)
    time.sleep(0.5)
    if wm.poll() is not None:
        with open(os.path.join(out, "twm.log"), errors="replace") as f:
            raise OSError("the window manager ended at once (status %d): %s" % (wm.returncode, f.read().strip()))
    return xvfb.display


def display_works(display):
    return subprocess.run(["xdpyinfo"], env=dict(os.environ, DISPLAY=display),
                          capture_output=True).returncode == 0


def xdo(display, *args):
    return subprocess.run(["xdotool"] + list(args), env={"DISPLAY": display, "PATH": "/usr/bin:/bin"},
                          capture_output=True, text=True).stdout.split()


def frame_of(display, window):
    """The top-level window that holds window: its window-manager frame, if any."""
    current = int(window)
    while True:
        info = subprocess.run(["xwininfo", "-display", display, "-id", str(current), "-tree"],
                              capture_output=True, text=True).stdout
        parent = [l for l in info.splitlines() if l.strip().startswith("Parent window id:")]
        if not parent or "(the root window)" in parent[0]:
            return str(current)
        current = int(parent[0].split()[3], 16)


def screenshot(display, window, path):
    """The dialog with its window-manager frame, as the user sees it.
    Returns the number of colours in the picture and whether it shows the
    frame's title bar (a strip of the title colour along the top)."""
    frame = frame_of(display, window)
    subprocess.run(["import", "-display", display, "-window", frame, path], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    colours = subprocess.run(["convert", path, "-format", "%k", "info:"], capture_output=True, text=True)
    title = "rgb(%d,%d,%d)" % TITLE_BACKGROUND
    share = subprocess.run(["convert", path, "-crop", "x24+0+0", "+repage", "-fill", "black", "+opaque", title,
                            "-fill", "white", "-opaque", title, "-format", "%[fx:mean]", "info:"],
                           capture_output=True, text=True)
    framed = frame != str(int(window)) and float(share.stdout or 0) > 0.2
    return int(colours.stdout or 0), framed


def sample_archive(out):
    path = os.path.join(out, "sample-dist.tar")
    with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as t:
        src = os.path.join(ROOT, "data/sample")
        for name in sorted(os.listdir(src)):
            t.add(os.path.join(src, name), arcname=name)
    return path


def describe(event):
    labels = " ".join("[%s]" % l for l in event["labels"] if l is not None)
    text = event["message"].replace("\n", " ")
    if event["kind"] == "fileSelection":
        return 'file chooser "%s" in %s, preselected %s -> %s' % (
            text, event["directory"], event["selection"], event.get("chosenPath"))
    if event["mode"] == "passive":
        return 'note "%s"' % text
    pressed = {1: 0, 0: 1, 2: 2}.get(event["answer"])
    chosen = event["labels"][pressed] if pressed is not None else "(closed)"
    return '%s "%s" %s -> %s' % (event["kind"], text, labels, chosen)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--private-display", action="store_true")
    parser.add_argument("archive", nargs="?")
    opts = parser.parse_args()
    out = opts.out
    harness.enter_namespace()
    harness.prepare_usr()
    helpers = []
    try:
        problems = demonstrate(opts, out, helpers)
    except Exception as e:  # one clear paragraph, not a traceback
        problems = ["the demo could not go on: %s" % e]
    finally:
        # Whatever happened, what the demo started ends with it.
        for p in helpers:
            if p.poll() is None:
                p.terminate()
                p.wait(10)
    if problems:
        print("The demo did not show a whole installation:")
        for p in problems:
            print("PROBLEM: " + p)
    sys.exit(1 if problems else 0)


def demonstrate(opts, out, helpers):
    """The demo's runs; returns the problems found (none: it worked)."""
    harness.set_dist("tmpfs", "256m")
    # A tar that takes a moment, so that the note can be seen (and shot).
    harness.set_tar(script='sleep 2; exec "$REAL" "$@"')

    if opts.archive:
        archive = os.path.join(out, os.path.basename(opts.archive))
        shutil.copyfile(opts.archive, archive)
    else:
        archive = sample_archive(out)

    display = os.environ.get("DISPLAY", "")
    if opts.private_display or not display or not display_works(display):
        display = start_private_display(out, helpers)
    # Run 1: saved into /usr/dist. Run 2: /usr/dist cannot be written and the
    # download sits in a folder named in Russian: the keep question names the
    # staging directory, the chooser offers it, Return keeps it there.
    problems, shots, posts_all, story = [], [], [], []
    status, posts = run_once(archive, out, display, "", helpers, problems, shots)
    posts_all += posts
    story.append(("drovel %s" % archive, posts, status, "/usr/dist afterwards: %s" % (
        " ".join(sorted(os.listdir("/usr/dist"))) or "(empty)")))
    if status == 0 and not opts.archive:
        folder = os.path.join(out, NAMED_FOLDER)
        os.mkdir(folder)
        second = sample_archive(folder)
        harness.set_dist("ro")
        status, posts = run_once(second, out, display, "named-", helpers, problems, shots)
        posts_all += posts
        story.append(("drovel %s  (/usr/dist not writable)" % second, posts, status, "%s afterwards: %s" % (
            folder, " ".join(sorted(os.listdir(folder))))))
        if status == 0 and not any(NAMED_FOLDER in e["message"] for e in posts if e["event"] == "post"):
            problems.append("the second run's dialogs do not name the folder %s" % NAMED_FOLDER)
    with open(os.path.join(out, "transcript.txt"), "w") as f:
        n = 0
        for command, posts, status, afterwards in story:
            f.write("%s\n" % command)
            for e in posts:
                n += 1
                f.write("%d. %s\n" % (n, describe(e)))
            f.write("exit status %d\n%s\n" % (status, afterwards))
        f.write("screenshots: %s\n" % " ".join(shots))
    if helpers and helpers[0].poll() is not None:
        problems.append("the window manager ended during the run (twm.log)")
    if len(shots) < len(posts_all):
        problems.append("%d dialogs but %d screenshots" % (len(posts_all), len(shots)))
    kept = any("has been saved" in e["message"] for e in posts_all)
    if not kept:
        problems.append("the run did not end with the distribution saved")
    print(open(os.path.join(out, "transcript.txt")).read(), end="")
    print("screenshots and transcript in %s" % out)
    return problems


def demo_home():
    """A home folder for drovel inside the namespace's scratch (for
    fontconfig's cache), as every desktop program has one."""
    home = os.path.join(os.environ["DROVEL_TEST_HOME"], "demo-home")
    os.makedirs(home, exist_ok=True)
    return home


def run_once(archive, out, display, prefix, helpers, problems, shots):
    """One whole run answered with Return; returns its status and its posts."""
    transcript = os.path.join(out, prefix + "transcript.jsonl")
    env = {"PATH": "/usr/bin:/bin", "DISPLAY": display, "TEV_TRANSCRIPT": transcript, "DROVEL_DEBUG": "",
           "INSTARRA_RECORD": os.path.join(out, prefix + "instarra-arguments.txt"), "HOME": demo_home()}
    env.update(harness.sanitizer_env())
    # The user's locale, as a desktop would hand it on.
    env.update({k: v for k, v in os.environ.items() if k == "LANG" or k.startswith("LC_")})
    if os.environ.get("XAUTHORITY"):
        env["XAUTHORITY"] = os.environ["XAUTHORITY"]
    with open(os.path.join(out, prefix + "trace.txt"), "wb") as trace:
        proc = subprocess.Popen([harness.BIN, archive], env=env, cwd=out, stdout=trace, stderr=subprocess.PIPE,
                                start_new_session=True)
        seen = set()
        deadline = time.time() + WAIT
        while proc.poll() is None and time.time() < deadline:
            fresh = harness.fresh_dialogs(display, DIALOGS, seen)
            if not fresh:
                time.sleep(0.1)
                continue
            kind, window = fresh[0]
            seen.add(window)
            time.sleep(0.4)  # drawn and focused
            name = "%s%d-%s.png" % (prefix, len([s for s in shots if s.startswith(prefix)]) + 1,
                                    kind.replace("_popup", ""))
            if prefix == "":
                name = "%d-%s.png" % (len([s for s in shots if not s.startswith("named-")]) + 1,
                                      kind.replace("_popup", ""))
            colours, framed = screenshot(display, window, os.path.join(out, name))
            shots.append(name)
            if colours <= 2:
                problems.append("screenshot %s is blank" % name)
            if helpers and not framed:
                problems.append("screenshot %s shows no title bar of the window manager" % name)
            if kind != "busy_popup":
                xdo(display, "key", "--clearmodifiers", "Return")
                deadline = time.time() + WAIT
        if proc.poll() is None:
            proc.kill()
            problems.append("drovel did not end")
        status = proc.wait()
        if harness.end_group(proc.pid):
            problems.append("drovel left processes running")
        stderr = proc.stderr.read().decode(errors="replace")
    if status != 0:
        problems.append("drovel ended with status %d: %s" % (status, stderr.strip()))
    events = []
    if os.path.exists(transcript):
        with open(transcript, encoding="utf-8", errors="replace") as f:
            events = [json.loads(l) for l in f]
    else:
        problems.append("drovel wrote no transcript")
    return status, [e for e in events if e["event"] == "post"]


if __name__ == "__main__":
    main()
