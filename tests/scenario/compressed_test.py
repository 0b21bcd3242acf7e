"""Compressed downloads: drovel decodes them itself, once, feeding tar the
plain stream; the room test takes what the archive records (or a guess), and
the unpack never writes more into a place than the room test allowed, so
that no archive, honest or not, fills /usr/dist."""
import base64
import lzma
import os
import re
import shutil
import struct
import subprocess
import zlib

from harness import DISTRIBUTION, TEXT, ScenarioCase, main, make_archive, set_dist, set_tar

OK = (TEXT.okLabel,)
BIG = 8 << 20  # zeros: they compress to almost nothing
# How each kind of file is made from the plain tar archive, and whether the
# room test finds its size recorded (exact), bounds it, or guesses it.
COMPRESSORS = {
    "gzip": ("gzip -c", "exact"), "bzip2": ("bzip2 -c", "likely"), "xz": ("xz -c", "exact"),
    "lzma": ("xz --format=lzma -c", "likely"), "zstd": ("zstd -q -c", "exact"),
    "zstd without sizes": ("zstd -q -c <", "bound"), "gzip of two members": (None, "likely"),
}


def room_test_sizes(run):
    """The sizes of the room-test trace lines ("comparing SIZE against ..."), in order."""
    return [int(m.group(1)) for m in re.finditer(r"^comparing (\d+) against ", run.stdout.decode(errors="replace"),
                                                 re.MULTILINE)]


def used_in(path):
    """Bytes that the files below path hold."""
    total = 0
    for root, dirs, files in os.walk(path):
        total += sum(os.lstat(os.path.join(root, n)).st_size for n in files)
    return total


def read(path):
    with open(path, "rb") as f:
        return f.read()


def lying_xz_index(data, claimed):
    """An xz file of one stream and one block, its index rewritten to claim
    that the block holds `claimed` bytes (CRCs and sizes made to fit)."""
    def vli(n):
        out = b""
        while True:
            byte, n = n & 0x7f, n >> 7
            out += bytes([byte | (0x80 if n else 0)])
            if not n:
                return out

    def read_vli(buf, at):
        n, shift = 0, 0
        while True:
            n |= (buf[at] & 0x7f) << shift
            at, shift = at + 1, shift + 7
            if not buf[at - 1] & 0x80:
                return n, at
    backward = (struct.unpack("<I", data[-8:-4])[0] + 1) * 4
    index = data[-12 - backward:-12]
    count, at = read_vli(index, 1)
    assert count == 1
    unpadded, at = read_vli(index, at)
    body = b"\0" + vli(1) + vli(unpadded) + vli(claimed)
    body += b"\0" * (-len(body) % 4)
    body += struct.pack("<I", zlib.crc32(body))
    flags = data[-4:-2]
    field = struct.pack("<I", len(body) // 4 - 1) + flags
    footer = struct.pack("<I", zlib.crc32(field)) + field + b"YZ"
    return data[:-12 - backward] + body + footer



def zstd_claiming(frame, claimed):
    """A zstd frame whose header records `claimed` as its content size."""
    descriptor = frame[4]
    field = {0: 1 if descriptor & 0x20 else 0, 1: 2, 2: 4, 3: 8}[descriptor >> 6]
    if field < 4:
        raise ValueError("the frame records its size in fewer than 4 bytes")
    at = 5 + (0 if descriptor & 0x20 else 1) + {0: 0, 1: 1, 2: 2, 3: 4}[descriptor & 3]
    return frame[:at] + claimed.to_bytes(field, "little") + frame[at + field:]

class Compressed(ScenarioCase):
    def setUp(self):
        super().setUp()
        for tool in ("gzip", "bzip2", "xz", "zstd"):
            if not shutil.which(tool):
                self.skipTest(tool + " is not installed")

    def plain(self, files=None):
        path = os.path.join(self.work, "plain.tar")
        return make_archive(path, dict(DISTRIBUTION, zeros=bytes(BIG)) if files is None else files)

    def make(self, kind, name="dist.download"):
        """A compressed archive of the distribution and BIG bytes of zeros;
        returns its path and the size of the tar stream inside."""
        plain = self.plain()
        path = os.path.join(self.work, name)
        command = COMPRESSORS[kind][0]
        if command is None:  # two gzip members, split in the middle of the tar stream
            half = os.path.getsize(plain) // 2
            cmd = "(head -c {0} '{1}' | gzip -c; tail -c +{2} '{1}' | gzip -c) > '{3}'".format(half, plain, half + 1, path)
        else:
            cmd = "%s '%s' > '%s'" % (command, plain, path)
        subprocess.run(cmd, shell=True, check=True)
        size = os.path.getsize(plain)
        os.remove(plain)
        return path, size

    def test_honest_archives_of_every_format(self):
        # tar reads the plain stream that drovel decodes: no compressor runs.
        set_tar(script='echo "$@" >> %s/.tar-args; exec "$REAL" "$@"' % self.work)
        for kind, (_, known) in COMPRESSORS.items():
            with self.subTest(kind):
                # /usr/dist too small for the expanded tree, though big enough for the file.
                set_dist("tmpfs", "4m")
                archive, size = self.make(kind)
                self.assertLess(os.path.getsize(archive), 1 << 20)
                run = self.drovel([archive], answers=["0"])
                self.assertEqual(run.status, 0, run.stderr)
                self.assertIn("First tmpdir /usr/dist didn't work (%s)" % TEXT.candidateNoRoom.format("/usr/dist"),
                              run.stdout.decode())
                self.assertEqual(os.path.dirname(self.staging_of(run)), self.work, "staged beside the archive")
                self.assertEqual(os.listdir("/usr/dist"), [], "nothing is left in /usr/dist")
                if known == "exact":
                    self.assertEqual(room_test_sizes(run), [size, size], "the recorded size, in both places")
                # With room, it is unpacked into /usr/dist and saved there.
                set_dist("tmpfs", "64m")
                archive, size = self.make(kind)
                run = self.drovel([archive], answers=["1", "1"])
                self.assertEqual(run.status, 0, run.stderr)
                first = room_test_sizes(run)[0]
                if known == "exact":
                    self.assertEqual(first, size, "the recorded size")
                elif known == "bound":
                    self.assertTrue(size <= first <= size + (128 << 10), (first, size))
                self.assertEqual(os.path.dirname(self.staging_of(run)), "/usr/dist")
                self.assertEqual(os.path.getsize("/usr/dist/zeros"), BIG)
                self.assert_emptied(archive)
        with open(os.path.join(self.work, ".tar-args")) as f:
            self.assertEqual(set(f.read().split("\n")) - {""},
                             {"xf - -b 1024 --no-same-owner --no-same-permissions --no-overwrite-dir"})

    def test_archives_that_claim_too_little_fill_nothing(self):
        # Each holds 8 MiB of zeros and passes itself off as less; /usr/dist
        # has 4 MiB. Whatever it claims, /usr/dist never holds more than the
        # allowance, and the archive stays whole.
        plain_path = self.plain()
        plain = read(plain_path)
        first = plain[:1 << 20]
        def sh(cmd, data=b""):
            return subprocess.run(cmd, shell=True, input=data, capture_output=True, check=True).stdout
        cases = {
            "a gzip member, then other data": sh("gzip -c", first) + b"\x1f\x9d\x90" + bytes(64),
            "a zstd frame, then a gzip member": sh("zstd -q -c", first) + sh("gzip -c", plain[1 << 20:]),
            "a zstd frame, then an xz stream": sh("zstd -q -c", first) + sh("xz -c", plain[1 << 20:]),
            "an xz index that claims 10,240 bytes": lying_xz_index(lzma.compress(plain), 10240),
        }
        alone = bytearray(sh("xz --format=lzma -c", plain))
        alone[1:5] = struct.pack("<I", 1 << 30)
        cases["an lzma header that claims a 1 GiB dictionary"] = bytes(alone)
        alone = bytearray(sh("xz --format=lzma -c", plain))
        alone[5:13] = struct.pack("<Q", 10240)
        cases["an lzma header that claims 10,240 bytes"] = bytes(alone)
        gz = bytearray(sh("gzip -c", plain))
        gz[-4:] = struct.pack("<I", 10240)
        cases["a gzip trailer that claims 10,240 bytes"] = bytes(gz)
        cases["a zstd frame that claims 10,240 bytes"] = zstd_claiming(sh("zstd -q -c '%s'" % plain_path), 10240)
        for tool, option in (("lzip", "-c"), ("lzop", "-c"), ("compress", "-c")):
            if shutil.which(tool):
                cases["made by " + tool] = sh("%s %s" % (tool, option), plain)
            else:
                print("skipped: %s is not installed: its case did not run" % tool)
        for name, data in cases.items():
            with self.subTest(name):
                set_dist("tmpfs", "4m")
                allowance = os.statvfs("/usr/dist").f_bfree * os.statvfs("/usr/dist").f_bsize / 1.3
                archive = os.path.join(self.work, "claims.download")
                with open(archive, "wb") as f:
                    f.write(data)
                run = self.drovel([archive], answers=["0"])  # the notice, or Remove
                self.assertLessEqual(used_in("/usr/dist"), allowance, "never more than the allowance")
                if run.status == 0:
                    self.assertEqual(os.path.dirname(self.staging_of(run)), self.work, "unpacked elsewhere")
                else:
                    # Told where it failed: a damaged or cut rest goes nowhere else.
                    where = "/usr/dist" if self.staging_dirs("/usr/dist") else self.work
                    self.assert_unpack_failed(run, archive, where, ends_early=None)
                    self.assertEqual(run.instarra, [])
                    self.assertEqual(read(archive), data, "the archive is whole")
                for d in self.staging_dirs(self.work):
                    shutil.rmtree(os.path.join(self.work, d))

    def test_members_need_inodes_too(self):
        # 300 empty files in a few kilobytes; /usr/dist has room for their
        # bytes but only 200 inodes: the unpack stops there, nothing is left,
        # and the distribution is unpacked beside the archive.
        plain = self.plain({"f%03d" % i: b"" for i in range(300)})
        archive = os.path.join(self.work, "many.tar.gz")
        subprocess.run("gzip -c '%s' > '%s'" % (plain, archive), shell=True, check=True)
        set_dist("tmpfs", "4m")
        subprocess.run(["mount", "-o", "remount,nr_inodes=200", "/usr/dist"], capture_output=True)
        if os.statvfs("/usr/dist").f_files != 200:
            subprocess.run(["umount", "/usr/dist"], check=True)
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m,nr_inodes=200,mode=1777", "drovel-dist", "/usr/dist"],
                           check=True)
        free = os.statvfs("/usr/dist").f_ffree
        run = self.drovel([archive], answers=["0"])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(os.path.dirname(self.staging_of(run)), self.work)
        self.assertEqual(os.listdir("/usr/dist"), [])
        self.assertEqual(os.statvfs("/usr/dist").f_ffree, free)

    def test_plain_tars_that_look_like_no_tar(self):
        # Each is measured by its file size, as any plain tar, and unpacked.
        empty = os.path.join(self.work, "empty.tar")  # no members: 10,240 zero bytes
        subprocess.run(["tar", "cf", empty, "--files-from", "/dev/null"], check=True)
        self.assertEqual(read(empty), bytes(10240))
        cases = [("named as compressed", self.archive(name="dist.tar.gz")), ("no members", empty)]
        for name, archive in cases:
            with self.subTest(name):
                size = os.path.getsize(archive)
                run = self.drovel([archive], answers=["0"])
                self.assertEqual(run.status, 0, run.stderr)
                self.assertEqual(room_test_sizes(run), [size], "its file size, as for any plain tar")
                self.assertEqual(run.dialogs()[0][0], (TEXT.saveLabel, TEXT.removeLabel), "unpacked: the keep question")
                self.assert_emptied(archive)

    def test_truncated_xz_is_refused_by_the_unpack(self):
        archive, _ = self.make("xz", "cut.tar.xz")
        with open(archive, "r+b") as f:
            f.truncate(os.path.getsize(archive) // 2)
        before = read(archive)
        run = self.drovel([archive], answers=["1"])
        self.assertEqual(run.status, 1, run.stderr)
        self.assert_unpack_failed(run, archive, ends_early=True)
        self.assertEqual(read(archive), before, "the archive is unchanged")

    def test_false_block_magics_are_refused_at_once(self):
        # A first bzip2 stream of most of a tar, then a second of nothing but
        # block magics, each followed by 58 bytes of noise (3 MiB): refused
        # as damaged in about the time decoding it takes (not a minute and
        # more), the bar moved over the first stream, the download whole.
        # (On one CPU, so that the first stream takes a few tenths of a
        # second: the bar moves at most ten times a second.)
        files = {"f%d" % i: base64.encodebytes(os.urandom(2 << 20)) for i in range(4)}
        plain = read(self.plain(files))
        data = subprocess.run(["bzip2", "-9", "-c"], input=plain[:len(plain) * 3 // 4], capture_output=True,
                              check=True).stdout
        data += b"BZh9" + b"".join(b"1AY&SY" + os.urandom(58) for _ in range(49152))
        archive = os.path.join(self.work, "marks.tar.bz2")
        with open(archive, "wb") as f:
            f.write(data)
        cpu = min(os.sched_getaffinity(0))
        run = self.drovel([archive], answers=["1"], wrapper=("taskset", "-c", str(cpu)), timeout=20)
        self.assertEqual(run.status, 1, run.stderr)
        for left in self.assert_unpack_failed(run, archive):
            shutil.rmtree(left)
        self.assertEqual(read(archive), data, "the download is whole")
        fractions = [e["fraction"] for e in run.events if e["event"] == "progress"]
        self.assertTrue([f for f in fractions if 0 < f < 1], fractions)

    def test_bzip2_within_an_address_space_limit(self):
        # With 120 MB of address space, a level-9 .tar.bz2 of 8 blocks and
        # more installs: the decoder runs on the threads and the memory it
        # can have.
        if os.environ.get("DROVEL_SANITIZED"):
            self.skipTest("the sanitizers' shadow memory does not fit in 120 MB of address space")
        files = {"f%d" % i: base64.encodebytes(os.urandom(1500000)) for i in range(5)}
        archive = os.path.join(self.work, "dist.tar.bz2")
        subprocess.run("bzip2 -9 -c '%s' > '%s'" % (self.plain(files), archive), shell=True, check=True)
        self.assertLess(os.path.getsize(archive), 40 << 20)
        blocks = subprocess.run(["bzip2", "-tvv", archive], capture_output=True, check=True).stderr.count(b"huff+mtf")
        self.assertGreaterEqual(blocks, 8)
        run = self.drovel([archive], answers=["1", "1"], wrapper=("prlimit", "--as=%d" % 120000000, "--"),
                          timeout=60)
        self.assertEqual(run.status, 0, run.stderr)
        self.assert_emptied(archive)
        for name, data in files.items():
            self.assertEqual(read(os.path.join("/usr/dist", name)), data, name)


if __name__ == "__main__":
    main()
