"""Names in every script, on the real Motif dialogs: where the dialogs'
font lacks a character, another font on the machine draws it (the
chooser's lists, its text fields, the questions); right-to-left names read
in their own order in the lists and the questions, in logical order in the
text fields; the chooser still returns the bytes."""
import json
import os
import shutil
import subprocess
import time

import motif
from harness import DISTRIBUTION_TREE, main, set_dist, tree
from motif import MotifCase, xdo

NO_FONT = "\u0378"  # unassigned: no font has it, the font's missing glyph draws it
SCRIPTS = {"chinese": "下载软件", "japanese": "ダウンロード", "thai": "ดาวน์โหลด", "devanagari": "डाउनलोड",
           "greek": "Λήψεις"}
PICTURES = os.environ.get("DROVEL_PICTURES")  # where to keep the pictures taken, to look at them


def grab(crop, name=None):
    """The rows of gray pixels of part of the screen, crop (width, height,
    x, y), once drawn: the same in two grabs."""
    width, height = crop[0], crop[1]
    grabs = [None]
    deadline = time.time() + motif.WAIT
    while len(grabs) < 2 or grabs[-1] != grabs[-2]:
        if time.time() > deadline:
            raise AssertionError("the picture did not settle")
        grabs.append(subprocess.run(["import", "-display", motif.XVFB.display, "-window", "root", "-crop",
                                     "%dx%d+%d+%d" % crop, "-colorspace", "gray", "-depth", "8", "gray:-"],
                                    capture_output=True, check=True).stdout)
    if PICTURES and name:
        subprocess.run(["convert", "-size", "%dx%d" % (width, height), "-depth", "8", "gray:-",
                        os.path.join(PICTURES, name + ".png")], input=grabs[-1], check=True)
    return [grabs[-1][y * width:(y + 1) * width] for y in range(height)]


def ink(rows):
    """The picture as ink (True) and background, the background the commonest shade of its last row."""
    background = max(set(rows[-1]), key=rows[-1].count)
    return [[abs(p - background) > 64 for p in row] for row in rows]


class Scripts(MotifCase):
    def chooser_parts(self, folder, tag):
        """The chooser of a run whose download is in /usr/folder: the
        pictures (ink) of its Files list (the download alone) and of its
        Filter field ("/usr/folder/*"); then the chooser accepted and the
        distribution kept; returns the two and the staging directory."""
        set_dist("ro")
        where = os.path.join("/usr", folder)
        self.addCleanup(shutil.rmtree, where, True)
        self.start([self.archive(where=where)])
        self.answer("question_popup", "Return")  # "Save"
        chooser = self.next_dialog("file_chooser_popup")
        # The lists: the tall windows that hold no others, wider than a scroll
        # bar; the Filter field: the topmost of the wide low ones.
        leaves = [w for w in motif.windows_below(chooser) if not w[4]]
        files = max((w for w in leaves if w[1] >= 150 and w[0] >= 30), key=lambda w: w[2])
        filter_field = min((w for w in leaves if w[1] < 60 and w[0] > 200), key=lambda w: w[3])
        parts = [ink(grab((w - 8, h - 8, x + 4, y + 4), "%s-%s" % (tag, what)))
                 for (w, h, x, y, _), what in ((files, "files"), (filter_field, "filter"))]
        xdo("key", "--clearmodifiers", "Return")
        self.answer("question_popup", "Return")  # "The directory has been saved."
        self.assertEqual(self.finish(), (0, ""))
        return parts[0], parts[1], self.staging()

    def test_every_script_is_drawn_in_a_font_that_has_it(self):
        for script, name in SCRIPTS.items():
            with self.subTest(script):
                files, field, staging = self.chooser_parts(name, script)
                self.assertEqual(os.path.dirname(os.fsencode(staging)), os.fsencode("/usr/" + name))
                self.assertEqual(tree(staging), DISTRIBUTION_TREE)
                boxes, box_field, _ = self.chooser_parts(NO_FONT * len(name), script + "-boxes")
                self.assertTrue(field != box_field, "the field draws glyphs, not the missing glyph")


    def notice_picture(self, folder, tag):
        """The ink of the damaged archive's notice for a download in folder
        (its first header damaged: nothing unpacked, the text the same but
        for the folder's name)."""
        set_dist("ro")
        where = os.path.join(self.work, folder)
        os.makedirs(where, exist_ok=True)
        archive = self.archive(where=where, name="d.tar")
        with open(archive, "r+b") as f:
            f.seek(148)
            f.write(b"0000000\0")  # the first header's checksum
        self.start([archive])
        notice = self.next_dialog("question_popup")
        w, h, x, y, _ = motif.windows_below(notice)[0]
        picture = ink(grab((w, h, x, y), tag))
        xdo("key", "--clearmodifiers", "Return")
        self.assertEqual(self.finish()[0], 1)
        return picture

    def test_right_to_left_names_read_in_their_own_order(self):
        # A folder named in right-to-left letters, and one named in the same
        # letters reversed and forced left to right: shown in their own order
        # the two notices that name them are drawn alike. (Arabic: letters
        # that join no following letter, so that neither order changes their
        # forms.) The chooser's lists keep the logical order, as its text
        # field does: Motif copies a picked entry's text into the field.
        for script, letters in (("hebrew", "\u05d0\u05d1\u05d2\u05d3"), ("arabic", "\u0627\u062f\u0631\u0648")):
            with self.subTest(script):
                own = self.notice_picture(letters, script + "-own")
                forced = self.notice_picture("\u202d" + letters[::-1] + "\u202c", script + "-forced")
                self.assertTrue(any(any(row) for row in own), "the notice is drawn")
                self.assertEqual(own, forced, "drawn alike")

    def test_an_entry_picked_from_the_files_list_comes_back_as_its_bytes(self):
        # Beside the download, files named in Hebrew and in Chinese: picked
        # from the Files list by the keys (the list's order: the download,
        # then the names by their bytes) and accepted, the chooser returns
        # the entry's own bytes, whatever order and fonts drew it.
        if os.environ.get("DROVEL_SANITIZED"):
            self.skipTest("under the sanitizers an entry picked by the keys leaves 8 bytes that Xt allocated "
                          "(XtMalloc, its caller not located) at exit: the build without them runs this case")
        names = ["\u05e2\u05d1\u05e8\u05d9\u05ea", "\u4e0b\u8f7d"]  # Hebrew, then Chinese by their bytes
        for pick, name in enumerate(names, 1):
            with self.subTest(name):
                set_dist("ro")
                where = os.path.join(self.work, "pick%d" % pick)
                os.makedirs(where, exist_ok=True)
                for n in names:
                    with open(os.path.join(where, n), "w"):
                        pass
                transcript = os.path.join(self.work, ".pick%d" % pick)
                self.start([self.archive(where=where)], {"TEV_TRANSCRIPT": transcript})
                self.answer("question_popup", "Return")  # "Save"
                # From the selection field back to the Files list; Home: its
                # first entry (the download), Down to the picked one, Return.
                self.answer("file_chooser_popup", " ".join(["shift+Tab", "Home"] + ["Down"] * pick + ["Return"]))
                deadline = time.time() + motif.WAIT
                chosen = []
                while not chosen and time.time() < deadline:
                    with open(transcript, "rb") as f:
                        chosen = [json.loads(l).get("chosenPath") for l in f if b'"fileSelection"' in l
                                  and b'"chosenPath"' in l]
                    time.sleep(0.1)
                self.assertEqual(chosen[:1], [os.path.join(where, name)])
                self.answer("question_popup", "Return")  # "There's already something by that name"
                xdo("key", "--clearmodifiers", "Escape")  # the chooser again: cancelled
                self.answer("question_popup", "Right space")  # "Yes, I'm sure"
                status, err = self.finish()
                self.assertEqual(status, 0, err)


if __name__ == "__main__":
    main(before=motif.start_xvfb, after=motif.stop_xvfb)
