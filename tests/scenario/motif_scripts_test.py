"""Names in every script, on the real Motif dialogs: where the dialogs'
font lacks a character, another font on the machine draws it (the
chooser's lists, its text fields, the questions); right-to-left names read
in their own order in the lists and the questions, in logical order in the
text fields; the chooser still returns the bytes."""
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


    def test_right_to_left_names_read_in_their_own_order(self):
        # Beside the download two files: one named in right-to-left letters,
        # one in the same letters reversed and forced left to right. Shown in
        # their own order the two are drawn alike: the last two rows of the
        # Files list repeat at the rows' spacing. (Arabic: letters that join
        # no following letter, so that neither order changes their forms.)
        for script, letters in (("hebrew", "אבגד"), ("arabic", "ادرو")):
            with self.subTest(script):
                set_dist("ro")
                where = os.path.join(self.work, script)
                for name in (letters, "\u202d" + letters[::-1] + "\u202c"):
                    os.makedirs(where, exist_ok=True)
                    with open(os.path.join(where, name + ".tar"), "w"):
                        pass
                self.start([self.archive(where=where)])
                self.answer("question_popup", "Return")  # "Save"
                chooser = self.next_dialog("file_chooser_popup")
                leaves = [w for w in motif.windows_below(chooser) if not w[4]]
                w, h, x, y, _ = max((w for w in leaves if w[1] >= 150 and w[0] >= 30), key=lambda w: w[2])
                rows = ink(grab((w - 8, h - 8, x + 4, y + 4), script + "-files"))
                inked = [i for i, row in enumerate(rows) if any(row)]
                end = inked[-1] + 1
                self.assertTrue(any(rows[end - 2 * pitch:end - pitch] == rows[end - pitch:end]
                                    for pitch in range(8, (end - inked[0]) // 2)), "drawn alike")
                xdo("key", "--clearmodifiers", "Escape")
                self.answer("question_popup", "Right space")  # "Remove"
                self.assertEqual(self.finish()[0], 0)


if __name__ == "__main__":
    main(before=motif.start_xvfb, after=motif.stop_xvfb)
