"""Compressed downloads: the room test takes what the archive expands to,
whatever the file is named, and a damaged one is refused by the unpack."""
import os
import re
import shutil
import subprocess

from harness import DISTRIBUTION, TEXT, ScenarioCase, main, make_archive, set_dist

OK = (TEXT.okLabel,)
# How each kind of file is made from the plain tar archive.
COMPRESSORS = {
    "gzip": "gzip -c", "bzip2": "bzip2 -c", "xz": "xz -c", "lzma": "xz --format=lzma -c", "zstd": "zstd -q -c",
    "zstd without sizes": "zstd -q -c <", "gzip of two members": None,
}
BIG = 8 << 20  # zeros: they compress to almost nothing


def line2_size(run):
    """The size in the first trace line 2 ("comparing SIZE against ...")."""
    for line in run.stdout.decode(errors="replace").split("\n"):
        m = re.match(r"comparing (\d+) against ", line)
        if m:
            return int(m.group(1))
    return None


class Compressed(ScenarioCase):
    def setUp(self):
        super().setUp()
        for tool in ("gzip", "bzip2", "xz", "zstd"):
            if not shutil.which(tool):
                self.skipTest(tool + " is not installed")

    def make(self, kind, name="dist.tar.x"):
        """A compressed archive of the distribution and BIG bytes of zeros;
        returns its path and the size of the tar stream inside."""
        plain = os.path.join(self.work, "plain.tar")
        make_archive(plain, dict(DISTRIBUTION, zeros=bytes(BIG)))
        path = os.path.join(self.work, name)
        if COMPRESSORS[kind] is None:  # two gzip members, split in the middle of the tar stream
            half = os.path.getsize(plain) // 2
            cmd = "(head -c {0} '{1}' | gzip -c; tail -c +{2} '{1}' | gzip -c) > '{3}'".format(half, plain, half + 1, path)
        else:
            cmd = "%s '%s' > '%s'" % (COMPRESSORS[kind], plain, path)
        subprocess.run(cmd, shell=True, check=True)
        size = os.path.getsize(plain)
        os.remove(plain)
        return path, size

    def test_room_for_what_the_archive_expands_to(self):
        for kind in COMPRESSORS:
            with self.subTest(kind):
                # A name that says nothing of the compression, but for lzma,
                # which GNU tar knows only by the name.
                name = "dist.tar.lzma" if kind == "lzma" else "dist.download"
                # /usr/dist too small for the expanded tree, though big enough for the file.
                set_dist("tmpfs", "4m")
                free = os.statvfs("/usr/dist").f_bfree * os.statvfs("/usr/dist").f_bsize
                archive, size = self.make(kind, name)
                self.assertLess(os.path.getsize(archive), 1 << 20)
                run = self.drovel([archive], answers=["0"])
                self.assertEqual(run.status, 0, run.stderr)
                # Counting stops once the answer is known: at least what does not fit.
                self.assertGreaterEqual(line2_size(run) * 1.3, free, "the room test takes the expanded size")
                self.assertLessEqual(line2_size(run), size)
                self.assertIn("First tmpdir /usr/dist didn't work (%s)" % TEXT.candidateNoRoom.format("/usr/dist"),
                              run.stdout.decode())
                self.assertEqual(os.path.dirname(self.staging_of(run)), self.work, "staged beside the archive")
                self.assertEqual(os.listdir("/usr/dist"), [], "nothing was unpacked into /usr/dist")
                # With room, it is unpacked into /usr/dist and saved there.
                set_dist("tmpfs", "64m")
                archive, size = self.make(kind, name)
                run = self.drovel([archive], answers=["1", "1"])
                self.assertEqual(run.status, 0, run.stderr)
                self.assertEqual(line2_size(run), size, "the whole expanded size")
                self.assertEqual(os.path.dirname(self.staging_of(run)), "/usr/dist")
                self.assertEqual(os.path.getsize("/usr/dist/zeros"), BIG)
                self.assert_emptied(archive)

    def test_plain_tar_named_as_compressed(self):
        archive = self.archive(name="dist.tar.gz")
        size = os.path.getsize(archive)
        run = self.drovel([archive], answers=["0"])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(line2_size(run), size, "its file size, as for any plain tar")
        self.assertNotIn("compressed", run.stdout.decode())

    def test_truncated_xz_is_refused_by_the_unpack(self):
        archive, _ = self.make("xz", "cut.tar.xz")
        with open(archive, "r+b") as f:
            f.truncate(os.path.getsize(archive) // 2)
        with open(archive, "rb") as f:
            before = f.read()
        run = self.drovel([archive], answers=["1"])
        self.assertEqual(run.status, 1, run.stderr)
        self.assertEqual(run.dialogs(), [(OK, TEXT.unpackFailedText.format(archive), 1)])
        self.assertIn("before it is damaged", run.stdout.decode())
        with open(archive, "rb") as f:
            self.assertEqual(f.read(), before, "the archive is unchanged")


if __name__ == "__main__":
    main()
