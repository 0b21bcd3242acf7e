"""The stream tar reads is the one drovel composes: downloads built so that
tar and a filter would read different members cost no more than counted,
members drovel drops never reach tar, nothing unpacked is writable by
group or others, and honest archives unpack exactly as plain tar unpacks
them."""
import hashlib
import io
import os
import shutil
import stat
import subprocess
import tarfile

from harness import PROGRAMS, REAL, TEXT, ScenarioCase, main, replace_file, set_dist, set_tar

NOBODY = 65534
OK = (TEXT.okLabel,)
BLOCK = 512
HIDDEN = 6000  # members hidden in one member's "data": 3 MB of headers


def header(name, kind, size=0, mode=0o644, link="", mtime=1000000000):
    """A ustar header block of any size and kind, as a hostile download writes it."""
    b = bytearray(BLOCK)
    b[0:len(name)] = name.encode()
    b[100:108] = b"%07o\0" % mode
    b[108:124] = b"0000000\0" * 2
    b[124:136] = b"%011o\0" % size
    b[136:148] = b"%011o\0" % mtime
    b[156:157] = kind
    b[157:157 + len(link)] = link.encode()
    b[257:265] = b"ustar\x0000"
    b[148:156] = b" " * 8
    b[148:156] = b"%06o\0 " % sum(b)
    return bytes(b)


def padded(data):
    return data + bytes(-len(data) % BLOCK)


def extended(kind, records):
    body = b"".join(_record(k, v) for k, v in records.items())
    return header("././@PaxHeader", kind, len(body)) + padded(body)


def _record(key, value):
    payload = b" %s=%s\n" % (key.encode(), value.encode())
    n = len(payload) + 1
    while len(str(n)) + len(payload) > n:
        n += 1
    return str(n).encode() + payload


END = bytes(2 * BLOCK)


def hidden_members(count=HIDDEN):
    return b"".join(header("h/m%05d" % i, b"0") for i in range(count))


# The downloads of one kind of disagreement each: what a filter that trusts
# the size fields skips, tar reads as members.
def behind_a_symbolic_link():
    return header("link", b"2", HIDDEN * BLOCK, 0o777, "target") + hidden_members() + END


def behind_a_directory():
    return header("dir/", b"5", HIDDEN * BLOCK, 0o755) + hidden_members() + END


def behind_a_global_size():
    return extended(b"g", {"size": "0"}) + header("outer", b"0", HIDDEN * BLOCK) + hidden_members() + END


def under_unnamed_directories():
    out = b""
    for m in range(8):
        path = "m%d/" % m + "d/" * 900 + "f"
        out += extended(b"x", {"path": path}) + header("f", b"0")
    return out + END


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()


def free_counts(path):
    st = os.statvfs(path)
    return st.f_ffree, st.f_bfree


def listing(root, timed):
    """What tar made below root: for every path its kind, mode, size, content,
    link target and time (for the names in timed: tar makes the others
    now), and which paths share an inode."""
    found, inodes = {}, {}
    for top, dirs, files in os.walk(root):
        for n in dirs + files:
            full = os.path.join(top, n)
            st = os.lstat(full)
            rel = os.path.relpath(full, root)
            entry = [stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode), st.st_mtime_ns if rel in timed else None]
            if stat.S_ISREG(st.st_mode):
                entry += [st.st_size, hashlib.sha256(read(full)).hexdigest()]
                inodes.setdefault(st.st_ino, []).append(rel)
            elif stat.S_ISLNK(st.st_mode):
                entry.append(os.readlink(full))
            found[rel] = entry
    return found, sorted(sorted(v) for v in inodes.values() if len(v) > 1)


class HiddenMembers(ScenarioCase):
    def small_dist(self):
        set_dist("tmpfs", "16m")
        subprocess.run(["mount", "-o", "remount,nr_inodes=4096", "/usr/dist"], capture_output=True)
        if os.statvfs("/usr/dist").f_files != 4096:
            subprocess.run(["umount", "/usr/dist"], check=True)
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16m,nr_inodes=4096,mode=1777", "drovel-dist",
                            "/usr/dist"], check=True)

    def test_downloads_whose_sizes_hide_members(self):
        # Each holds far more entries than /usr/dist has inodes: the unpack
        # stops at the allowance, then goes on beside the download. tar
        # records, as it ends, what was free where it ran.
        record = os.path.join(self.work, ".free")
        set_tar(script='"$REAL" "$@"; s=$?; echo "$PWD $(stat -f -c "%%d %%f" /usr/dist)" >> %s; exit $s' % record)
        for name, make in (("a symbolic link with a size", behind_a_symbolic_link),
                           ("a directory with a size", behind_a_directory),
                           ("a global size of 0", behind_a_global_size),
                           ("members under 900 directories no member names", under_unnamed_directories)):
            with self.subTest(name):
                self.small_dist()
                if os.path.exists(record):
                    os.remove(record)
                inodes, blocks = free_counts("/usr/dist")
                archive = write(os.path.join(self.work, "hiding.tar"), make())
                run = self.drovel([archive], answers=["0"])
                with open(record) as f:
                    after = [line.split() for line in f]
                # The staging directory itself (made by the search, before the
                # unpack) is one inode and one block more.
                for where, free_inodes, free_blocks in after:
                    if where.startswith("/usr/dist/"):
                        self.assertGreaterEqual(int(free_inodes), inodes - 1 - inodes / 1.3, "inodes: " + where)
                        self.assertGreaterEqual(int(free_blocks), blocks - 1 - blocks / 1.3, "blocks: " + where)
                self.assertEqual(free_counts("/usr/dist")[0], inodes, "nothing is left in /usr/dist")
                if run.status == 0:
                    self.assertEqual(os.path.dirname(self.staging_of(run)), self.work, "installed elsewhere")
                else:
                    self.assertEqual(run.dialogs()[-1][:2], (OK, TEXT.unpackFailedText.format(archive)))
                    self.assertEqual(read(archive), make(), "the download is whole")
                for d in self.staging_dirs(self.work):
                    shutil.rmtree(os.path.join(self.work, d))

    def test_hidden_special_members_never_reach_tar(self):
        # tar's stand-in keeps the stream it was given: it holds no FIFO or
        # device member, however the download hides one.
        stream = os.path.join(self.work, ".stream")
        set_tar(script='cat > %s && exec "$REAL" "$@" < %s' % (stream, stream))
        fifo, device = header("fifo", b"6", 0, 0o666), header("disk", b"4", 0, 0o666)
        file = header("README", b"0", 3) + padded(b"hi\n")
        for special, kind in ((fifo, "FIFO"), (device, "device")):
            for how, data in (
                    ("behind a symbolic link", header("link", b"2", BLOCK, 0o777, "t") + special + file + END),
                    ("behind a directory", header("d/", b"5", BLOCK) + special + file + END),
                    ("with a global size", extended(b"g", {"size": "0"}) + header("o", b"0", BLOCK) + special +
                     header("README", b"0") + END)):
                with self.subTest(kind + " " + how):
                    set_dist("tmpfs")
                    archive = write(os.path.join(self.work, "special.tar"), data)
                    run = self.drovel([archive], answers=["1", "1"])
                    self.assertEqual(run.status, 0, run.stderr)
                    with tarfile.open(stream) as t:
                        kinds = {m.name: m.type for m in t.getmembers()}
                    self.assertNotIn(b"6", kinds.values())
                    self.assertNotIn(b"4", kinds.values())
                    self.assertIn("README", kinds)
                    for top, dirs, files in os.walk("/usr/dist"):
                        for n in dirs + files:
                            mode = os.lstat(os.path.join(top, n)).st_mode
                            self.assertFalse(stat.S_ISFIFO(mode) or stat.S_ISBLK(mode), n)

    def test_nothing_writable_by_group_or_others(self):
        # An ordinary user with umask 0; an archive of 0777 directories and
        # 0666 files, and parents that no member names (tar makes them).
        members = [header("open/", b"5", 0, 0o777), header("open/file", b"0", 2, 0o666) + padded(b"x\n"),
                   header("made/by/tar/file", b"0", 2, 0o777) + padded(b"y\n"),
                   header("open/tool", b"0", 2, 0o4777) + padded(b"z\n")]
        archive = write(os.path.join(self.work, "open.tar"), b"".join(members) + END)
        os.chmod(archive, 0o666)
        run = self.drovel([archive], answers=["1", "1"], user=NOBODY, umask=0)
        self.assertEqual(run.status, 0, run.stderr)
        names = set()
        for top, dirs, files in os.walk("/usr/dist"):
            for n in dirs + files:
                full = os.path.join(top, n)
                names.add(os.path.relpath(full, "/usr/dist"))
                self.assertEqual(os.lstat(full).st_mode & 0o022, 0, full)
        self.assertTrue({"open/file", "made/by/tar/file", "open/tool"} <= names, names)


def tar_tree(archive, where):
    """The tree that the machine's tar makes of archive in where, as drovel has it run."""
    shutil.rmtree(where, ignore_errors=True)
    os.mkdir(where)
    subprocess.run("umask 022 && '%s' xf '%s' --no-same-owner --no-same-permissions --no-overwrite-dir"
                   % (REAL["tar"], archive), shell=True, cwd=where, check=True)


class WhatTarCannotMake(ScenarioCase):
    maxDiff = None

    def test_hard_links_to_dropped_members(self):
        # The links, spelled every way, to a FIFO or a device that never
        # reaches tar: installed as tar makes the archive, less the special
        # files (tar makes the links FIFOs too; for the device case tar is
        # given a FIFO in its place, as it may not make devices here).
        def archive(special):
            return (header("pkg/", b"5", 0, 0o755) + header("pkg/a", b"0", 6) + padded(b"hello\n") +
                    header("./pkg/p", special, 0, 0o666) + header("pkg/h", b"1", 0, 0o644, "pkg/p") +
                    header("pkg/h2", b"1", 0, 0o644, "./pkg//h") + header("pkg/b", b"1", 0, 0o644, "./pkg/a") + END)

        for kind, special in (("FIFO", b"6"), ("character device", b"3"), ("block device", b"4")):
            with self.subTest(kind):
                set_dist("tmpfs")
                expected = os.path.join(self.work, "by-tar")
                tar_tree(write(os.path.join(self.work, "reference.tar"), archive(b"6")), expected)
                download = write(os.path.join(self.work, "links.tar"), archive(special))
                run = self.drovel([download], answers=["1", "1"], umask=0o022)
                self.assertEqual(run.status, 0, (run.stderr, run.dialogs()))
                timed = {"pkg/a", "pkg/b"}
                by_tar, linked = listing(expected, timed)
                by_tar = {n: e for n, e in by_tar.items() if not stat.S_ISFIFO(e[0])}
                self.assertEqual(listing("/usr/dist", timed), (by_tar, linked))
                self.assertEqual(set(by_tar), {"pkg", "pkg/a", "pkg/b"})

    def test_directories_the_tool_can_list(self):
        # An ordinary user's installation tool lists the whole staging
        # directory, whatever its directory members' modes say, and a
        # regular member named as a directory; the owner's write right is
        # the member's (a read-only directory stays read-only).
        names = os.path.join(self.work, ".listed")
        replace_file(PROGRAMS["install_tool"], '#!/bin/sh\nls -R "$2" > /dev/null && cd "$2" && '
                     'find . -mindepth 1 | sort > %s\n' % names)
        members = [header("closed/", b"5", 0, 0), header("closed/file", b"0"), header("written/", b"5", 0, 0o200),
                   header("written/file", b"0"), header("read/", b"5", 0, 0o555), header("read/file", b"0"),
                   header("name/", b"0", 0, 0o644)]
        archive = write(os.path.join(self.work, "modes.tar"), b"".join(members) + END)
        run = self.drovel([archive], answers=["1", "1"], user=NOBODY, umask=0o022)
        self.assertEqual(run.status, 0, (run.stderr, run.dialogs()))
        listed = read(names).decode().split() if os.path.exists(names) else "nothing: the tool could not list it"
        self.assertEqual(listed,
                         ["./closed", "./closed/file", "./name", "./read", "./read/file", "./written",
                          "./written/file"])
        modes = {n: stat.S_IMODE(os.lstat("/usr/dist/" + n).st_mode) for n in ("closed", "written", "read", "name")}
        self.assertEqual(modes, {"closed": 0o500, "written": 0o700, "read": 0o555, "name": 0o744})


def honest_members(fmt):
    """The members of an honest archive, with what the format can hold."""
    long_ok = fmt != tarfile.USTAR_FORMAT
    out = []

    def add(name, kind=tarfile.REGTYPE, data=b"", mode=0o644, link="", mtime=1600000000):
        info = tarfile.TarInfo(name)
        info.type, info.mode, info.linkname, info.mtime = kind, mode, link, mtime
        info.size = len(data) if kind == tarfile.REGTYPE else 0
        out.append((info, io.BytesIO(data) if kind == tarfile.REGTYPE else None))

    add("pkg", tarfile.DIRTYPE, mode=0o755, mtime=1500000000)
    add("pkg/README", data=b"read me\n")
    add("pkg/empty")
    add("pkg/odd", data=os.urandom(5000), mode=0o600, mtime=1234567890)
    # Around the sizes where the feeder hands data on in other ways (gathered
    # with headers, spliced, in more than one piece).
    for size in (16383, 16384, 16385, 300 * 1024, 1100 * 1024):
        add("pkg/sized-%d" % size, data=os.urandom(size))
    add("pkg/bin", tarfile.DIRTYPE, mode=0o775)
    add("pkg/bin/tool", data=b"#!/bin/sh\necho tool\n", mode=0o755)
    add("pkg/bin/again", tarfile.LNKTYPE, link="pkg/bin/tool")
    add("pkg/bin/link", tarfile.SYMTYPE, link="tool", mtime=1400000000)
    add("pkg/old", data=b"old\n", mtime=100)
    add("pkg/deeper/than/any/member/names/file", data=b"deep\n")
    add("pkg/" + "p" * 90 + "/" + "n" * 90, data=b"prefix and name\n")
    if long_ok:
        add("pkg/" + "l" * 120 + "/" + "m" * 200, data=b"a long name\n")
        add("pkg/longlink", tarfile.SYMTYPE, link="../" * 50 + "target")
        add("pkg/hardlong", tarfile.LNKTYPE, link="pkg/" + "l" * 120 + "/" + "m" * 200)
    if fmt == tarfile.PAX_FORMAT:
        add("pkg/fraction", data=b"f\n", mtime=1600000000.25)
        add("pkg/unicode-\u00e9", data=b"u\n")
    return out


# How the download is made from the plain archive: a shell filter, or none.
COMPRESSIONS = {"tar": None, "gzip": "gzip -c", "bzip2": "bzip2 -c", "xz": "xz -c", "lzma": "xz --format=lzma -c",
                "zstd": "zstd -q -c"}


class HonestArchives(ScenarioCase):
    maxDiff = None

    def test_same_tree_as_plain_tar(self):
        formats = {"ustar": (tarfile.USTAR_FORMAT, None), "GNU": (tarfile.GNU_FORMAT, None),
                   "pax": (tarfile.PAX_FORMAT, None),
                   "pax with a global header as git writes it": (tarfile.PAX_FORMAT,
                                                                 {"comment": "5f0c1e7d" * 5})}
        for fmt_name, (fmt, globals_) in formats.items():
            plain = os.path.join(self.work, "plain.tar")
            with tarfile.open(plain, "w", format=fmt, pax_headers=globals_) as t:
                for info, data in honest_members(fmt):
                    t.addfile(info, data)
            for compression, command in COMPRESSIONS.items():
                if compression != "tar" and fmt_name != "pax with a global header as git writes it":
                    continue  # the decoders are the same for every format: one format is enough
                with self.subTest(fmt_name + ", " + compression):
                    set_dist("tmpfs")
                    archive = os.path.join(self.work, "honest.download")
                    if command:
                        subprocess.run("%s < '%s' > '%s'" % (command, plain, archive), shell=True, check=True)
                    else:
                        shutil.copyfile(plain, archive)
                    expected = os.path.join(self.work, "by-tar")
                    shutil.rmtree(expected, ignore_errors=True)
                    os.mkdir(expected)
                    subprocess.run("umask 022 && '%s' xf '%s' --no-same-owner --no-same-permissions "
                                   "--no-overwrite-dir" % (REAL["tar"], plain), shell=True, cwd=expected, check=True)
                    run = self.drovel([archive], answers=["1", "1"], umask=0o022)
                    self.assertEqual(run.status, 0, run.stderr)
                    timed = {info.name for info, _ in honest_members(fmt)}
                    self.assertEqual(listing("/usr/dist", timed), listing(expected, timed))


if __name__ == "__main__":
    main()
