"""The busy note's progress while the download is unpacked, through the
scripted back end: "progress" events of the note (rising, at most ten a
second, ending at 1 for a whole feed), and Cancel at a chosen fraction
(TEV_CANCEL_AT): the unpack stops, its staging directory goes, the download
stays whole, the run ends with status 1 and no further dialog; a Cancel once
tar has had the last byte is too late. The same for the note of a save
that copies to another file system: Cancel there removes the hidden copies
and a directory made for the chosen name, and asks the keep question again."""
import lzma
import os
import shutil
import subprocess
import time

from compressed_test import lying_xz_index
from harness import DISTRIBUTION_TREE, TEXT, ScenarioCase, main, mount_tmpfs, set_dist, set_program, set_tar, tree

# A tar that reads its stream slowly (64 KiB every 10 ms), so that the feed
# lasts long enough for several events and a Cancel on the way.
SLOW_TAR = """python3 -c '
import sys, time
while True:
    d = sys.stdin.buffer.read(65536)
    if not d:
        break
    sys.stdout.buffer.write(d)
    sys.stdout.flush()
    time.sleep(0.01)
' | "$REAL" "$@"
"""
COMPRESSORS = {"tar": None, "gzip": "gzip -c", "bzip2": "bzip2 -c", "xz": "xz -c", "zstd": "zstd -q -c"}


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Progress(ScenarioCase):
    def big_archive(self, name="dist.tar", compressor=None, size=6 << 20):
        files = {"README": b"read me\n", "data/blob": os.urandom(size)}
        plain = self.archive("plain.tar", files=files)
        if compressor is None:
            os.rename(plain, os.path.join(self.work, name))
        else:
            subprocess.run("%s '%s' > '%s'" % (compressor, plain, os.path.join(self.work, name)), shell=True,
                           check=True)
            os.remove(plain)
        return os.path.join(self.work, name)

    def fractions(self, run):
        """The fractions of the unpack note's progress events, checked to be rising."""
        note = [e["id"] for e in run.events
                if e["event"] == "post" and e["kind"] == "busy" and e["message"] == TEXT.busyMessage]
        self.assertEqual(len(note), 1)
        events = [e for e in run.events if e["event"] == "progress" and e["id"] == note[0]]
        self.assertTrue(events, "the unpack shows its progress")
        fractions = [e["fraction"] for e in events]
        self.assertEqual(fractions, sorted(set(fractions)), "each fraction above the one before")
        self.assertTrue(all(0 <= f <= 1 for f in fractions), fractions)
        return fractions

    def test_a_whole_unpack_rises_to_1(self):
        set_tar(SLOW_TAR)
        for kind, compressor in COMPRESSORS.items():
            with self.subTest(kind):
                archive = self.big_archive(compressor=compressor)
                started = time.monotonic()
                run = self.drovel([archive], answers=["0"])  # installed, then "Remove"
                elapsed = time.monotonic() - started
                self.assertEqual(run.status, 0, run.stderr)
                self.assert_emptied(archive)
                fractions = self.fractions(run)
                self.assertEqual(fractions[0], 0)
                self.assertEqual(fractions[-1], 1)
                self.assertGreater(len(fractions), 3, "a slow unpack shows the way between")
                self.assertLessEqual(len(fractions), 10 * elapsed + 2, "at most ten a second")
                # While the note is up, before anything else is asked.
                kinds = run.kinds()
                shown = [i for i, k in enumerate(kinds) if k == "progress"]
                self.assertEqual(kinds[shown[0] - 2:shown[0]], ["post", "flush"])
                self.assertEqual(kinds[shown[-1] + 1], "unpost")

    def test_cancel_stops_the_unpack(self):
        # Before tar has read anything, and half way: the same end.
        set_tar(SLOW_TAR)
        for at in ("0", "0.5"):
            for kind in ("tar", "gzip"):
                with self.subTest(at=at, kind=kind):
                    archive = self.big_archive(compressor=COMPRESSORS[kind])
                    before = read(archive)
                    run = self.drovel([archive], env={"TEV_CANCEL_AT": at})
                    self.assertEqual(run.status, 1, run.stderr)
                    self.assertEqual(run.dialogs(), [], "no dialog after a Cancel")
                    self.assertEqual(self.staging_dirs("/usr/dist"), [], "the stopped unpack is removed")
                    self.assertEqual(read(archive), before, "the download is whole")
                    fractions = self.fractions(run)
                    self.assertGreaterEqual(fractions[-1], float(at))
                    self.assertLess(fractions[-1], 1)
                    self.assertEqual(run.instarra, [], "nothing installed")

    def test_cancel_after_the_last_byte_is_too_late(self):
        archive = self.archive()
        run = self.drovel([archive], answers=["1", "1"], env={"TEV_CANCEL_AT": "1"})  # "Save", then OK
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(self.fractions(run)[-1], 1)
        self.assertEqual(tree("/usr/dist"), DISTRIBUTION_TREE)
        self.assert_emptied(archive)

    def test_a_place_refused_for_room_starts_again_from_0(self):
        # 8 MiB of zeros in an xz file whose index claims 10,240 bytes: the
        # unpack into a /usr/dist of 4 MiB is stopped at its allowance, the
        # next place gets the whole of it.
        set_dist("tmpfs", "4m")
        plain = self.archive("plain.tar", files={"zeros": bytes(8 << 20)})
        archive = os.path.join(self.work, "claims.download")
        with open(archive, "wb") as f:
            f.write(lying_xz_index(lzma.compress(read(plain)), 10240))
        run = self.drovel([archive], answers=["0"])  # installed, then "Remove"
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(os.path.dirname(self.staging_of(run)), self.work, "unpacked in the next place")
        note, = [e["id"] for e in run.events if e["event"] == "post" and e["message"] == TEXT.busyMessage]
        fractions = [e["fraction"] for e in run.events if e["event"] == "progress" and e["id"] == note]
        again = fractions.index(0, 1)
        refused, whole = fractions[:again], fractions[again:]
        self.assertEqual(refused, sorted(set(refused)))
        self.assertLess(refused[-1], 1, "a refused unpack is not whole")
        self.assertEqual(whole, sorted(set(whole)))
        self.assertEqual(whole[-1], 1)

    def test_a_removal_that_takes_long_has_its_note(self):
        # An rm that holds until the note is there (at most 20 s): "Remove"
        # shows "Removing distribution ... please wait" while it runs, and
        # takes it down after.
        set_dist("tmpfs")
        transcript = os.path.join(self.work, ".transcript")
        set_program("rm", 'for i in $(seq 200); do grep -q "%s" %s && break; sleep 0.1; done; exec "$REAL" "$@"'
                    % (TEXT.removingMessage, transcript))
        self.addCleanup(set_program, "rm")
        run = self.drovel([self.archive()], answers=["0"])
        set_program("rm")
        self.assertEqual(run.status, 0, run.stderr)
        notes = [e for e in run.events if e["event"] == "post" and e["message"] == TEXT.removingMessage]
        self.assertEqual(len(notes), 1, run.events)
        self.assertEqual(notes[0]["kind"], "busy")
        after = run.events[run.events.index(notes[0]) + 1:]
        self.assertIn({"event": "unpost", "id": notes[0]["id"]}, after, "taken down when it ended")
        self.assertFalse(self.staging_dirs("/usr/dist"))

    def test_cancel_while_a_save_copies(self):
        # "Save", a new name on another file system, Cancel while it copies:
        # the keep question again; "Save" again, and the staging directory
        # accepted as it is.
        set_dist("absent")
        other = os.path.join(self.work, "other")
        mount_tmpfs(other)
        kept = os.path.join(other, "kept")
        answers = ["1", "1 " + kept, "1", "1", "1"]
        first = self.drovel([self.archive()], answers=answers[:3])
        self.assertEqual(first.status, 0, first.stderr)
        shutil.rmtree(kept)
        saving, = [e["id"] for e in first.events if e["event"] == "post" and e["message"] == TEXT.savingMessage]
        run = self.drovel([self.archive()], answers=answers, env={"TEV_CANCEL_AT": "%d:0" % saving})
        self.assertEqual(run.status, 0, run.stderr)
        staging = self.staging_of(run)
        question = ((TEXT.saveLabel, TEXT.removeLabel), TEXT.namedKeepQuestion.format(staging), 1)
        self.assertEqual(run.dialogs(), [question, question, ((TEXT.okLabel,), TEXT.keptText.format(staging), 1)])
        self.assertEqual(os.listdir(other), [], "no hidden copies, no directory made for the name")
        self.assertEqual(tree(staging), DISTRIBUTION_TREE, "the distribution whole where it was")
        self.assertEqual([e["fraction"] for e in run.events if e["event"] == "progress" and e["id"] == saving], [0])
        self.assertEqual(self.fractions(run)[-1], 1, "the unpack was not cancelled")

    def test_cancel_after_a_save_copied_is_too_late(self):
        set_dist("absent")
        other = os.path.join(self.work, "other")
        mount_tmpfs(other)
        kept = os.path.join(other, "kept")
        run = self.drovel([self.archive()], answers=["1", "1 " + kept, "1"], env={"TEV_CANCEL_AT": "1"})
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.dialogs()[-1], ((TEXT.okLabel,), TEXT.keptText.format(kept), 1))
        self.assertEqual(tree(kept), DISTRIBUTION_TREE)
        self.assertEqual(os.listdir(other), ["kept"], "no hidden copies left")
        saving = [e["id"] for e in run.events if e["event"] == "post" and e["message"] == TEXT.savingMessage]
        self.assertEqual([e["fraction"] for e in run.events if e["event"] == "progress" and e["id"] in saving][-1], 1)

    def test_cancel_at_of_another_form(self):
        for value in ("half", "", "0:0.5", "x:0.5", "1:", "1:0.5x"):
            with self.subTest(value):
                run = self.drovel([self.archive()], env={"TEV_CANCEL_AT": value})
                self.assertEqual(run.status, 70)
                self.assertEqual(run.stderr, ("tev: TEV_CANCEL_AT is no fraction: %s\n" % value).encode())


if __name__ == "__main__":
    main()
