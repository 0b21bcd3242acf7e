"""The unpacked tree: what a downloaded archive may not bring along, the
staging directory kept as the staging search made it, and the only copy
never removed before its copy is on disk."""
import io
import os
import stat
import subprocess
import tarfile

from harness import (DISTRIBUTION, DISTRIBUTION_TREE, ONE_UID, TEXT, ScenarioCase, main, set_dist, set_tar, tree)

NOBODY = 65534
OK = (TEXT.okLabel,)


def member(name, kind=tarfile.REGTYPE, mode=0o644, uid=0, data=b"", major=0, minor=0):
    info = tarfile.TarInfo(name)
    info.type, info.mode, info.uid, info.gid = kind, mode, uid, uid
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    info.devmajor, info.devminor = major, minor
    return info, io.BytesIO(data) if kind == tarfile.REGTYPE else None


def write_archive(path, members):
    with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as t:
        for info, data in members:
            t.addfile(info, data)
    return path


class UnpackedTree(ScenarioCase):
    def test_what_a_download_may_not_bring(self):
        if ONE_UID:
            self.skipTest("device nodes and other owners exist only for a real root, as in the case they show")
        archive = write_archive(os.path.join(self.work, "hostile.tar"), [
            member("dev/", tarfile.DIRTYPE, 0o755),
            member("dev/disk", tarfile.BLKTYPE, 0o666, major=8, minor=0),
            member("dev/kmem", tarfile.CHRTYPE, 0o640, major=1, minor=2),
            member("pipe", tarfile.FIFOTYPE, 0o666),
            member("bin/", tarfile.DIRTYPE, 0o755),
            member("bin/su", mode=0o4755, data=b"#!/bin/sh\n"),
            member("bin/sg", mode=0o2755, data=b"#!/bin/sh\n"),
            member("lib/", tarfile.DIRTYPE, 0o777, uid=1234),
            member("lib/theirs", mode=0o666, uid=1234, data=b"x"),
        ])
        old = os.umask(0o022)
        try:
            run = self.drovel([archive], answers=["1", "1"])
        finally:
            os.umask(old)
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(tree("/usr/dist"), {"dev", "bin", "bin/su", "bin/sg", "lib", "lib/theirs"})
        for name in ("bin/su", "bin/sg", "lib", "lib/theirs"):
            st = os.lstat(os.path.join("/usr/dist", name))
            self.assertEqual(st.st_mode & (stat.S_ISUID | stat.S_ISGID), 0, name)
            self.assertEqual(st.st_mode & 0o022, 0, name + ": limited by the umask")
            self.assertEqual(st.st_uid, 0, name + ": owned by the user who ran drovel")

    def test_dot_member_leaves_the_staging_directory_alone(self):
        archive = write_archive(os.path.join(self.work, "dot.tar"), [
            member("./", tarfile.DIRTYPE, 0o777, uid=0 if ONE_UID else 1234),
            member("./README", data=b"read me\n"),
        ])
        run = self.drovel([archive], answers=["0"])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.instarra_saw[0]["staging"], "0755 0",
                         "the staging directory keeps its owner and mode while the tool runs")

    def test_special_files_go_whatever_the_unpack_ends_with(self):
        # Files that the feeder never hands tar, made at a fixed point by the
        # tar stand-in: a FIFO deeper than PATH_MAX, one in a directory of the
        # user's that cannot be read (mode 0311), one at the top. Whether tar
        # then succeeds or fails, none stays; the unreadable directory gets
        # its mode back.
        # 22 directories of 200 characters: a path of 4,421 characters.
        deep = ("import os\nfor i in range(22):\n    os.mkdir('d' * 200)\n    os.chdir('d' * 200)\n"
                "os.mkfifo('fifo')\n")
        make = ('"$REAL" "$@"; s=$?; python3 -c "%s" && mkdir locked && mkfifo locked/fifo && chmod 0311 locked && '
                'mkfifo top; exit %s')
        for name, status in (("succeeds", "$s"), ("fails", "2")):
            with self.subTest(name):
                set_dist("tmpfs")
                set_tar(script=make % (deep, status))
                archive = self.archive()
                run = self.drovel([archive], answers=["1", "0"], user=None if ONE_UID else NOBODY)
                staging = self.staging_dirs("/usr/dist")
                if name == "succeeds":
                    self.assertEqual(run.status, 0, run.stderr)
                    continue  # removed with its staging directory at "Remove"
                self.assertEqual(run.status, 1, run.stderr)
                self.assertEqual(len(staging), 1)
                root = os.path.join("/usr/dist", staging[0])
                self.assertEqual(os.stat(os.path.join(root, "locked")).st_mode & 0o7777, 0o311)
                os.chmod(os.path.join(root, "locked"), 0o755)
                found = subprocess.run(["find", root, "-not", "-type", "f", "-not", "-type", "d"],
                                       capture_output=True, text=True)
                self.assertEqual(found.stdout, "", "no special file below the staging directory")
                deep = subprocess.run(["find", root, "-name", "fifo"], capture_output=True, text=True)
                self.assertEqual(deep.stdout, "")

    def test_links_out_of_the_tree_are_not_followed(self):
        # A member that links to a directory outside the tree, holding a FIFO
        # and a set-user-ID file: the walk does not follow it, both stay.
        outside = os.path.join(self.work, "outside")
        os.mkdir(outside)
        os.mkfifo(os.path.join(outside, "fifo"))
        tool = os.path.join(outside, "tool")
        with open(tool, "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(tool, 0o4755)
        link = member("link", tarfile.SYMTYPE)
        link[0].linkname = outside
        archive = write_archive(os.path.join(self.work, "links.tar"), [link, member("README", data=b"r\n")])
        run = self.drovel([archive], answers=["0"])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertTrue(stat.S_ISFIFO(os.lstat(os.path.join(outside, "fifo")).st_mode))
        self.assertEqual(os.stat(tool).st_mode & 0o7777, 0o4755)

    def test_staging_directory_keeps_its_mode_while_tar_runs(self):
        # A "./" member of mode 0777: right after tar the staging directory is
        # still the owner's alone (mode 0700, as it is while tar runs).
        set_tar(script='"$REAL" "$@"; s=$?; stat -c %%a . > %s/.mode; exit $s' % self.work)
        archive = write_archive(os.path.join(self.work, "dot.tar"), [
            member("./", tarfile.DIRTYPE, 0o777), member("./README", data=b"read me\n")])
        run = self.drovel([archive], answers=["0"])
        self.assertEqual(run.status, 0, run.stderr)
        with open(os.path.join(self.work, ".mode")) as f:
            self.assertEqual(f.read().strip(), "700")

    def test_tar_as_root_cannot_make_device_nodes(self):
        if os.geteuid() != 0 or ONE_UID:
            self.skipTest("only a run as a real root has the right to drop")
        set_tar(script='grep CapBnd /proc/self/status > %s/.caps; exec "$REAL" "$@"' % self.work)
        run = self.drovel([self.archive()], answers=["0"])
        self.assertEqual(run.status, 0, run.stderr)
        with open(os.path.join(self.work, ".caps")) as f:
            bounding = int(f.read().split()[1], 16)
        self.assertEqual(bounding & (1 << 27), 0, "CAP_MKNOD is not in tar's bounding set")

    def test_unreadable_staging_directory_is_still_flushed(self):
        archive = self.archive()
        os.chmod(archive, 0o666)  # the user's download
        run = self.drovel([archive], answers=["0"], user=NOBODY, umask=0o400)
        self.assertEqual(run.status, 0, run.stderr)
        self.assert_emptied(archive)

    def test_move_across_file_systems_waits_for_the_flush(self):
        # /usr/dist on its own file system, too small for the room test (the
        # staging directory is made beside the archive) but big enough to take
        # the distribution; every flush fails, as on a failing disk.
        files = dict(DISTRIBUTION, big=os.urandom(300 * 1024))
        set_dist("tmpfs", "360k")
        archive = self.archive(files=files)
        with open(archive, "rb") as f:
            content = f.read()
        # Save, the notice, then the named keep question: Save, and the
        # chooser's Return keeps the staging directory where it is.
        run = self.drovel([archive], answers=["1", "1", "1", "1", "1"], preload="FAILING_SYNCFS")
        self.assertEqual(run.status, 0, run.stderr)
        staging = self.staging_of(run)
        self.assertEqual(run.dialogs()[1], (OK, TEXT.nothingMovedInto.format("/usr/dist", staging) + "\n\n" +
                                            TEXT.moveNotFlushed.format("/usr/dist"), 1))
        self.assertEqual(run.dialogs()[2][1], TEXT.namedKeepQuestion.format(staging), "the choice is given back")
        self.assertEqual(tree(staging), DISTRIBUTION_TREE | {"big"}, "no source removed before its copy was on disk")
        self.assertEqual(os.listdir("/usr/dist"), [], "the copies are taken away again")
        with open(archive, "rb") as f:
            self.assertEqual(f.read(), content, "and the download, never flushed, is whole")


if __name__ == "__main__":
    main()
