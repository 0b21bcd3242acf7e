"""Every name as the user wrote it, on the real Motif dialogs: download
folders named in other scripts or in bytes that are no UTF-8, the offered
path accepted with Return or the staging directory picked from the list, a new name typed in Cyrillic and CJK characters;
each with the app-defaults file installed where Xt looks and with none, and
under no locale as under a UTF-8 one. Also what a desktop reads of the
dialogs: their hints, their size and the chooser's rows at another Xft.dpi, the monitor they
appear on."""
import json
import os
import re
import shutil
import subprocess
import time

import motif
import language_test
from harness import DISTRIBUTION_TREE, SOURCE, TEXT, main, set_dist, set_tar, tree
from motif import MotifCase, type_text, xdo

APP_DEFAULTS = "/usr/lib/X11/app-defaults/floxen"  # the first place in Xt's file search path
UTF8_DIR = "Загрузки – Übung 下载"
LATIN1_DIR = "T\udce9l\udce9chargements"  # b"T\xe9l\xe9chargements": no UTF-8
TYPED = "Дистрибутив 新しい"
PICKED_FROM_THE_LIST = "Tab Tab Down Down Down Return Tab Tab Tab"


def install_app_defaults(installed):
    if os.path.lexists(APP_DEFAULTS):
        os.remove(APP_DEFAULTS)
    if installed:
        shutil.copyfile(os.path.join(SOURCE, "data/floxen.ad"), APP_DEFAULTS)


def question_parts(rows):
    """(separator's row, icon's first and past-last column, background) of a
    question's picture (rows of gray pixels): the separator is the lowest
    row that is dark across most of the width (above the box's own shadow),
    the icon the first dark column in the message's rows up to the first one
    of plain background after it."""
    height, width = len(rows), len(rows[0])
    separator = max(y for y, row in enumerate(rows[:height - 10]) if sum(p < 128 for p in row) > 0.9 * width)
    message = rows[height // 10:separator - 4]
    icon = min(x for x in range(width) for row in message if row[x] < 64)
    background = max(set(rows[height // 2]), key=rows[height // 2].count)
    end = next(x for x in range(icon, width) if all(row[x] == background for row in message))
    return separator, icon, end, background


def geometry_of(window):
    """(width, height, x) of a window."""
    info = subprocess.run(["xwininfo", "-display", motif.XVFB.display, "-id", window], capture_output=True,
                          text=True).stdout
    return (int(re.search(r"Width: (\d+)", info).group(1)), int(re.search(r"Height: (\d+)", info).group(1)),
            int(re.search(r"Absolute upper-left X: +(-?\d+)", info).group(1)))


class Names(MotifCase):
    def keep(self, folder, env, chooser_keys, typed=None):
        """A run with /usr/dist not writable: Save, then the chooser answered
        with chooser_keys (and typed text); returns (status, stderr, staging)."""
        set_dist("ro")
        archive = self.archive(where=os.path.join(self.work, folder))
        self.start([archive], env)
        self.answer("question_popup", "Return")                # "Save"
        self.next_dialog("file_chooser_popup")
        if chooser_keys:
            xdo("key", "--clearmodifiers", *chooser_keys.split())
        if typed:
            type_text(typed)
        xdo("key", "--clearmodifiers", "Return")
        self.answer("question_popup", "Return")                # "The directory has been saved."
        status, err = self.finish()
        return status, err, self.staging()

    def test_every_name_comes_back_as_it_was(self):
        for installed in (True, False):
            install_app_defaults(installed)
            for lang in (None, "C.UTF-8"):
                env = {"LANG": lang} if lang else {}
                # The offered path accepted, or the staging directory picked
                # from the Directories list (Filter field, its third entry after
                # "." and "..", Return to go in, Tab to the path, Return).
                for folder, keys in ((UTF8_DIR, ""), (LATIN1_DIR, ""), (LATIN1_DIR, PICKED_FROM_THE_LIST)):
                    with self.subTest(app_defaults=installed, lang=lang, folder=folder, keys=keys):
                        status, err, staging = self.keep(folder, env, keys)
                        self.assertEqual((status, err), (0, ""), "nothing discarded, nothing on standard error")
                        self.assertEqual(os.path.dirname(os.fsencode(staging)),
                                         os.fsencode(os.path.join(self.work, folder)))
                        self.assertEqual(tree(staging), DISTRIBUTION_TREE, "kept where it was")
                        shutil.rmtree(staging)  # the next run's list holds its own staging directory alone
                with self.subTest(app_defaults=installed, lang=lang, typed=True):
                    # The offered path ends in the staging directory's ten
                    # characters: replace them with a name typed in other scripts.
                    status, err, staging = self.keep(UTF8_DIR, dict(env, TEV_TRANSCRIPT=self.work + "/.t"),
                                                     " ".join(["BackSpace"] * 10), TYPED)
                    with open(self.work + "/.t", encoding="utf-8", errors="replace") as f:
                        transcript = f.read()
                    self.assertEqual((status, err), (0, ""), transcript[-1500:])
                    kept = os.path.join(self.work, UTF8_DIR, TYPED)
                    self.assertEqual(tree(kept), DISTRIBUTION_TREE, "under exactly the typed name")
                    self.assertFalse(os.path.exists(staging))
                    shutil.rmtree(kept)
        install_app_defaults(False)

    def test_offered_path_with_a_control_character_comes_back_whole(self):
        # A folder named in Latin-1 bytes with a tab in its name: accepted as
        # offered, the path is the offered one byte for byte (control
        # characters are dropped only from a path that was typed).
        folder = "T\udce9l\tcharg"
        status, err, staging = self.keep(folder, {}, "")
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(os.path.dirname(os.fsencode(staging)), os.fsencode(os.path.join(self.work, folder)))
        self.assertEqual(tree(staging), DISTRIBUTION_TREE, "kept where it was")

    def picture(self, window, crop=None):
        """The rows of gray pixels of a window or of part of the screen,
        crop (width, height, x, y), once drawn: the same in two grabs."""
        if crop:
            args, width, height = ["root", "-crop", "%dx%d+%d+%d" % crop], crop[0], crop[1]
        else:
            args = [window]
            width, height, _ = geometry_of(window)
        grabs = [None]
        deadline = time.time() + motif.WAIT
        while len(grabs) < 2 or grabs[-1] != grabs[-2]:
            self.assertLess(time.time(), deadline, "the picture did not settle")
            grabs.append(subprocess.run(["import", "-display", motif.XVFB.display, "-window"] + args +
                                        ["-colorspace", "gray", "-depth", "8", "gray:-"], capture_output=True,
                                        check=True).stdout)
        return [grabs[-1][y * width:(y + 1) * width] for y in range(height)]

    def test_a_byte_that_is_no_utf8_looks_alike_in_every_dialog(self):
        # Beside the download two folders whose names show alike: one in
        # Latin-1, one holding U+FFFD itself. The chooser lists them with
        # the same picture; each is entered from the list and a name typed
        # in it; the notice that names it is the same picture for both, and
        # the distribution is kept under exactly the folder picked.
        set_dist("ro")
        folder = os.path.join(self.work, "look")
        latin1, replacement = "x\udce9y", "x\ufffdy"
        for name in (latin1, replacement):
            os.makedirs(os.path.join(folder, name))
        notices = {}
        # The Directories list: ".", "..", the staging directory, then the two.
        for name, downs in ((latin1, 4), (replacement, 5)):
            self.start([self.archive(where=folder)])
            self.answer("question_popup", "Return")                # "Save"
            chooser = self.next_dialog("file_chooser_popup")
            if name == latin1:
                lists = [(w, h, x, y) for w, h, x, y, parent in motif.windows_below(chooser)
                         if not parent and h >= 150 and w >= 30]
                w, h, x, y = min(lists, key=lambda g: g[2])
                rows = self.picture(None, (w - 8, h - 8, x + 4, y + 4))  # inside its border
                background = max(set(rows[-3]), key=rows[-3].count)
                inked = [y for y, row in enumerate(rows) if any(abs(p - background) > 64 for p in row)]
                # The last two entries are alike: at the entries' spacing (a
                # line of text, whatever descenders join the lines' ink), the
                # rows above the last entry repeat it.
                end = inked[-1] + 1
                self.assertTrue(any(rows[end - 2 * pitch:end - pitch] == rows[end - pitch:end]
                                    for pitch in range(8, (end - inked[0]) // 4)), "listed alike")
            xdo("key", "--clearmodifiers", *(["Tab", "Tab"] + ["Down"] * downs + ["Return", "Tab", "Tab", "Tab",
                                                                                 "End"]))
            type_text("kept")
            xdo("key", "--clearmodifiers", "Return")
            notice = self.next_dialog("question_popup")            # "The directory has been saved."
            notices[name] = self.picture(notice)
            xdo("key", "--clearmodifiers", "Return")
            self.assertEqual(self.finish(), (0, ""))
            self.assertEqual(tree(os.path.join(folder, name, "kept")), DISTRIBUTION_TREE, "under the folder picked")
        self.assertTrue(notices[latin1] == notices[replacement], "named alike")

    def keep_question_size(self, folder, env=None, under=None):
        """The geometry (width, height, x) of the keep question that names a
        staging directory in folder (in the case's own folder or under
        another), then the question closed."""
        set_dist("ro")
        self.start([self.archive(where=os.path.join(under or self.work, folder))], env or {})
        window = self.next_dialog("question_popup")
        size = geometry_of(window)
        xdo("key", "--clearmodifiers", "Right", "space")  # "Remove"
        self.assertEqual(self.finish()[0], 0)
        return size

    def test_translated_dialogs_fit_the_screen(self):
        # Under German and Chinese: the note says the catalog's text, and the
        # named keep question (German's long lines, Chinese's wide ones)
        # stays within the screen.
        reason = language_test.make_locales()
        if reason:
            self.skipTest(reason)
        release = os.path.join(self.work, ".release")
        set_tar('i=0; while [ ! -e %s ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i+1)); done; exec "$REAL" "$@"' % release)
        self.addCleanup(set_tar)
        set_dist("ro")
        for lang in ("de", "zh_CN"):
            with self.subTest(lang):
                t = language_test.gettext.translation("drovel", localedir=language_test.CATALOGS, languages=[lang])
                if os.path.exists(release):
                    os.remove(release)
                self.start([self.archive()], {"LC_ALL": language_test.LOCALES[lang] + ".UTF-8",
                                              "LOCPATH": language_test.LOCPATH})
                note = self.next_dialog("busy_popup")
                shown = subprocess.run(["xprop", "-display", motif.XVFB.display, "-id", note, "-notype",
                                        "_TEV_NOTE_TEXT"], capture_output=True, text=True, timeout=motif.WAIT).stdout
                self.assertIn(t.gettext(TEXT.busyMessage), shown)
                open(release, "w").close()
                width, height, x = geometry_of(self.next_dialog("question_popup"))
                self.assertLessEqual(width, 1024, "within the screen")
                self.assertGreaterEqual(x, 0)
                xdo("key", "--clearmodifiers", "Right", "space")  # "Remove"
                self.assertEqual(self.finish()[0], 0)

    def test_characters_are_drawn_not_their_bytes(self):
        # Twelve Cyrillic letters are about as wide as twelve Latin ones;
        # shown as their bytes in Latin-1 they would be twenty-four wide.
        # The folder is right below /usr (the namespace's own) so that the
        # question's lines fit the screen unbroken: its width is then its
        # widest line's, and only the staging directory's random name (six
        # characters) changes it between runs, by far less than twelve letters.
        def width(folder):
            self.addCleanup(shutil.rmtree, os.path.join("/usr", folder), True)
            return self.keep_question_size(folder, under="/usr")[0]
        cyrillic, twelve, twenty_four = width("Д" * 12), width("D" * 12), width("D" * 24)
        self.assertGreater(twenty_four - twelve, 80, "twelve letters more widen it")
        self.assertLess(abs(cyrillic - twelve), (twenty_four - twelve) / 3, (cyrillic, twelve, twenty_four))

    def test_no_dialog_wider_than_its_monitor(self):
        # A download folder of 200 characters makes the keep question name a
        # path of some 250 characters twice: its lines are broken for the
        # screen (1024 pixels), at "/" where they can be, and the text the
        # program gave stays whole (the transcript).
        folder = "a-download-folder-of-a-very-long-name-" * 5 + "end"
        width, height, x = self.keep_question_size(folder, {"TEV_TRANSCRIPT": self.work + "/.long"})
        self.assertLessEqual(width, 1024)
        self.assertGreaterEqual(x, 0, "not pushed off the screen")
        with open(self.work + "/.long", encoding="utf-8") as f:
            messages = [json.loads(l).get("message", "") for l in f]
        self.assertTrue(any(os.path.join(self.work, folder) in m and "\n" not in m.split(" directory")[0]
                            for m in messages), "the transcript holds the text as given")

    def keep_question_layout(self):
        """(icon's left offset, height of the button strip, the icon's width
        and height) of the keep question, in pixels, read from its picture:
        the icon is the first dark column in the message's rows and the
        columns up to the first one of plain background after it, the strip
        lies below the separator (the lowest row that is dark across most of
        the width, above the box's own shadow)."""
        set_dist("ro")
        self.start([self.archive(where=os.path.join(self.work, "layout"))])
        rows = self.picture(self.next_dialog("question_popup"))
        xdo("key", "--clearmodifiers", "Right", "space")  # "Remove"
        self.assertEqual(self.finish()[0], 0)
        height = len(rows)
        separator, icon, end, background = question_parts(rows)
        inked = [y for y, row in enumerate(rows[height // 10:separator - 4]) if any(p != background for p in row[icon:end])]
        return icon, height - separator, end - icon, inked[-1] - inked[0] + 1

    def keep_question_lines(self, folder, spans=False):
        """The ink widths of the lines of the keep question that names a
        staging directory in folder, top to bottom, read from its picture
        between the icon and the right border, above the separator; with
        spans, (first row, last row, width) of each."""
        self.start([self.archive(where=folder)])
        rows = self.picture(self.next_dialog("question_popup"))
        xdo("key", "--clearmodifiers", "Right", "space")  # "Remove"
        self.assertEqual(self.finish()[0], 0)
        separator, _, end, background = question_parts(rows)
        columns = range(end, len(rows[0]) - 6)
        inked = [[x for x in columns if abs(row[x] - background) > 64] for row in rows[6:separator - 4]]
        found, line, top = [], [], 0
        for y, xs in enumerate(inked + [[]]):
            if xs:
                top = y if not line else top
                line += xs
            elif line:
                found.append((top, y - 1, max(line) - min(line) + 1))
                line = []
        return found if spans else [width for _, _, width in found]

    def test_text_keeps_its_lines_or_is_filled_evenly(self):
        # A staging path of some 20 characters: the keep question's own six
        # lines. One of some 250: lines filled evenly to three quarters of
        # the screen (1024 pixels), none but the last shorter than half the
        # longest (not the text's own line ends plus breaks for the width).
        short = "/usr/x"  # on the private /usr
        self.addCleanup(shutil.rmtree, short, True)
        set_dist("ro")
        lines = self.keep_question_lines(short)
        self.assertEqual(len(lines), 6, lines)
        lines = self.keep_question_lines(os.path.join(self.work, "a-download-folder-of-a-very-long-name-" * 5 + "end"))
        self.assertLessEqual(max(lines), 1024 * 3 // 4, lines)
        self.assertTrue(all(2 * width >= max(lines) for width in lines[:-1]), lines)

    def test_refilled_text_keeps_the_reason_apart(self):
        # /usr/dist group-writable: the keep question ends with the reason it
        # was not used. Refilled for a long path, that line stays whole (as
        # wide as where nothing is refilled) and apart (after an empty line).
        def lines(folder):
            set_dist("dir")
            os.chmod("/usr/dist", 0o2775)
            return self.keep_question_lines(folder, spans=True)
        short = "/usr/x"
        self.addCleanup(shutil.rmtree, short, True)
        alone = lines(short)
        refilled = lines(os.path.join(self.work, "a-download-folder-of-a-very-long-name-" * 5 + "end"))
        self.assertEqual(refilled[-1][2], alone[-1][2], (alone, refilled))
        gaps = [b[0] - a[1] for a, b in zip(refilled, refilled[1:])]
        self.assertGreater(gaps[-1], 1.5 * max(gaps[:-1]), refilled)

    def test_margins_padding_and_symbol_follow_the_display_dpi(self):
        layouts = {}
        for dpi in (96, 192):
            subprocess.run(["xrdb", "-display", motif.XVFB.display, "-merge"], input="Xft.dpi: %d\n" % dpi,
                           text=True, check=True)
            layouts[dpi] = self.keep_question_layout()
        subprocess.run(["xrdb", "-display", motif.XVFB.display, "-remove"], check=True)
        (icon96, strip96, *symbol96), (icon192, strip192, *symbol192) = layouts[96], layouts[192]
        self.assertGreater(icon192, 1.8 * icon96, layouts)
        self.assertGreater(strip192, 1.5 * strip96, layouts)  # the buttons' text doubles, their padding too
        # The question's symbol is drawn twice as wide and as high.
        self.assertEqual([2 * side for side in symbol96], symbol192, layouts)

    def chooser_rows(self, folder):
        """How many names each of the chooser's lists (Directories, Files)
        shows, counted as lines of ink in its picture."""
        set_dist("ro")
        self.start([self.archive(where=folder)])
        self.answer("question_popup", "Return")  # "Save"
        chooser = self.next_dialog("file_chooser_popup")
        # The lists are the tallest of the chooser's windows that hold no
        # others and are wider than a scroll bar (the rest: its text fields).
        leaves = [w for w in motif.windows_below(chooser) if not w[4] and w[0] > 60]
        lists = sorted(sorted(leaves, key=lambda w: -w[1])[:2], key=lambda w: w[2])
        counts = []
        for width, height, x, y, _ in lists:
            rows = self.picture(None, (width - 8, height - 8, x + 4, y + 4))
            background = max(set(rows[-1]), key=rows[-1].count)
            inked = [any(abs(p - background) > 64 for p in row) for row in rows]
            counts.append(sum(1 for i, ink in enumerate(inked) if ink and (i == 0 or not inked[i - 1])))
        where = motif.placed(chooser)
        xdo("key", "--clearmodifiers", "Escape")
        self.answer("question_popup", "Right space")  # "Remove"
        self.assertEqual(self.finish()[0], 0)
        return counts, where

    def test_chooser_lists_show_eight_rows(self):
        # Twenty folders and twenty files beside the download, on a screen
        # of 1280x1024.
        folder = os.path.join(self.work, "many")
        for i in range(20):
            os.makedirs(os.path.join(folder, "folder-%02d" % i))
            with open(os.path.join(folder, "file-%02d.tar" % i), "w"):
                pass
        rows = {}
        with motif.own_display(self, "1280x1024x24"):
            for dpi in (96, 192):
                subprocess.run(["xrdb", "-display", motif.XVFB.display, "-merge"], input="Xft.dpi: %d\n" % dpi,
                               text=True, check=True)
                rows[dpi], _ = self.chooser_rows(folder)
        self.assertTrue(all(n >= 8 for counts in rows.values() for n in counts), rows)
        # On the tests' screen of 1024x768 at 192 dpi the lists give up rows
        # for the chooser to stay on the screen.
        subprocess.run(["xrdb", "-display", motif.XVFB.display, "-merge"], input="Xft.dpi: 192\n", text=True,
                       check=True)
        try:
            counts, (_, height, _, y) = self.chooser_rows(folder)
        finally:
            subprocess.run(["xrdb", "-display", motif.XVFB.display, "-remove"], check=True)
        self.assertTrue(y >= 0 and y + height <= 768, (height, y))
        self.assertTrue(all(n >= 1 for n in counts), counts)

    def test_window_manager_hints(self):
        set_dist("ro")
        self.start([self.archive()])
        window = self.next_dialog("question_popup")
        props = subprocess.run(["xprop", "-display", motif.XVFB.display, "-id", window], capture_output=True,
                               text=True).stdout
        self.assertIn("_NET_WM_PID(CARDINAL) = %d" % self.proc.pid, props.replace("/usr/bin/env", ""))
        self.assertIn('WM_CLIENT_MACHINE(STRING) = "%s"' % os.uname().nodename, props)
        self.assertIn('_NET_WM_NAME(UTF8_STRING) = "Floxen"', props)
        self.assertIn("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DIALOG", props)
        self.assertIn("Icon (32 x 32)", props)  # _NET_WM_ICON, as xprop draws it
        self.assertRegex(props, r"WM_TRANSIENT_FOR\(WINDOW\): window id # 0x[0-9a-f]+")
        xdo("key", "--clearmodifiers", "Right", "space")  # "Remove"
        self.finish()

    def test_text_follows_the_display_dpi(self):
        sizes = {}
        for dpi in (96, 192):
            subprocess.run(["xrdb", "-display", motif.XVFB.display, "-merge"], input="Xft.dpi: %d\n" % dpi,
                           text=True, check=True)
            sizes[dpi] = self.keep_question_size("dpi")
        subprocess.run(["xrdb", "-display", motif.XVFB.display, "-remove"], check=True)
        self.assertGreater(sizes[192][1], 1.5 * sizes[96][1], sizes)
        # Never wider than the screen: the lines break instead (so the width
        # need not grow).
        self.assertLessEqual(sizes[192][0], 1024, sizes)

    def test_centred_on_the_monitor_with_the_pointer(self):
        # Two monitors that do not split the screen in its middle, where a
        # dialog centred on the whole screen would be: (name, left, width).
        d = motif.XVFB.display
        monitors = [("left", 0, 400), ("right", 400, 624)]
        made = all(subprocess.run(["xrandr", "-display", d, "--setmonitor", name,
                                   "%d/%dx768/203+%d+0" % (width, width * 135 // 512, left), "none"],
                                  capture_output=True).returncode == 0 for name, left, width in monitors)
        if not made:
            self.skipTest("this X server takes no RandR monitors")
        try:
            for name, left, width in monitors:
                with self.subTest(name):
                    xdo("mousemove", str(left + width // 2), "300")
                    dialog, _, x = self.keep_question_size("monitors")
                    self.assertLessEqual(abs(x + dialog // 2 - (left + width // 2)), 1, (x, dialog))
        finally:
            for name, _, _ in monitors:
                subprocess.run(["xrandr", "-display", d, "--delmonitor", name], capture_output=True)


if __name__ == "__main__":
    main(before=motif.start_xvfb, after=motif.stop_xvfb)
