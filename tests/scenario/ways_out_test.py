"""Every way out of a whole run: status, the staging directory, the archive
afterwards, the dialogs, and what the installation tool was given."""
import gzip
import os
import shutil
import unittest

from harness import (DISTRIBUTION, DISTRIBUTION_TREE, ONE_UID, TEXT, ScenarioCase, main, mount_tmpfs, set_dist,
                     set_instarra, set_program, tree)

KEEP = (TEXT.saveLabel, TEXT.removeLabel)
OK = (TEXT.okLabel,)


class WaysOut(ScenarioCase):
    def test_download_that_is_no_archive(self):
        # Told before the search: no staging directory anywhere, the file as it was.
        cases = [("no tar", b"this is no tar file\n" * 100, TEXT.notAnArchiveText),
                 ("a web page saved as .tar.gz", b"<!DOCTYPE html><html>Not found</html>\n", TEXT.notAnArchiveText),
                 ("emptied by an earlier run", b"", TEXT.emptyDownloadText)]
        for name, data, text in cases:
            with self.subTest(name):
                set_dist("tmpfs")
                archive = os.path.join(self.work, "bad archive.tar.gz")
                with open(archive, "wb") as f:
                    f.write(data)
                run = self.drovel(["bad archive.tar.gz"], answers=["1"], cwd=self.work)
                self.assertEqual(run.status, 1)
                self.assertEqual(run.dialogs(), [(OK, text.format(archive), 1)])
                self.assertNotIn("unpost", run.kinds(), "the note stays up behind the notice")
                self.assertEqual(open(archive, "rb").read(), data)
                self.assertEqual(self.staging_dirs("/usr/dist") + self.staging_dirs(self.work), [])
                self.assertEqual(run.instarra, [])

    def test_compressed_file_that_holds_no_tar(self):
        # A failed unpack with nothing unpacked: its staging directory goes.
        archive = os.path.join(self.work, "inner.tar.gz")
        data = gzip.compress(b"this is no tar file\n" * 100)
        with open(archive, "wb") as f:
            f.write(data)
        run = self.drovel([archive], answers=["1"])
        self.assertEqual(run.status, 1)
        self.assertEqual(run.dialogs(), [(OK, TEXT.unpackFailedText.format(archive), 1)])
        self.assertEqual(open(archive, "rb").read(), data)
        self.assertEqual(self.staging_dirs("/usr/dist") + self.staging_dirs(self.work), [])

    def test_keep_in_usr_dist(self):
        # A keep question closed without a button is asked again: the
        # staging directory is the only copy left.
        saved = [(KEEP, TEXT.keepQuestion, 1), (OK, TEXT.savedText.format("/usr/dist"), 1)]
        cases = [("Save", ["1", "1"], saved),
                 ("Remove", ["0"], [(KEEP, TEXT.keepQuestion, 0)]),
                 ("closed, then Save", ["3", "1", "1"], [(KEEP, TEXT.keepQuestion, 3)] + saved),
                 ("closed twice, then Remove", ["3", "3", "0"],
                  [(KEEP, TEXT.keepQuestion, 3)] * 2 + [(KEEP, TEXT.keepQuestion, 0)])]
        for name, answers, dialogs in cases:
            with self.subTest(name):
                set_dist("tmpfs")
                archive = self.archive()
                run = self.drovel([archive], answers=answers)
                self.assertEqual(run.status, 0, run.stderr)
                staging = self.staging_of(run)
                self.assertFalse(os.path.exists(staging))
                self.assert_emptied(archive)
                self.assertEqual(run.dialogs(), dialogs)
                if dialogs[-1][2] == 1:
                    self.assertEqual(tree("/usr/dist"), DISTRIBUTION_TREE)
                    self.assertEqual(open("/usr/dist/bin/tool", "rb").read(), b"#!/bin/sh\necho tool\n")
                else:
                    self.assertEqual(os.listdir("/usr/dist"), [])
                k = run.kinds()
                self.assertLess(k.index("unpost"), [i for i, e in enumerate(run.events)
                                                    if e["event"] == "post" and e["mode"] == "answer"][0])
                self.assertEqual(k[k.index("unpost") + 1], "flush")

    def test_usr_dist_not_writable(self):
        # Read-only, absent, or one that others can change (which counts as
        # not writable): the keep question names the staging directory.
        for kind in ("ro", "absent", "open"):
            with self.subTest(kind):
                set_dist("tmpfs" if kind == "open" else kind)
                if kind == "open":
                    os.chmod("/usr/dist", 0o777)
                archive = self.archive()
                run = self.drovel([archive], answers=["0"])
                self.assertEqual(run.status, 0, run.stderr)
                staging = self.staging_of(run)
                self.assertEqual(os.path.dirname(staging), self.work)
                question = TEXT.namedKeepQuestion.format(staging)
                if kind == "open":
                    question += "\n\n" + TEXT.distSourceOtherWritable
                self.assertEqual(run.dialogs(), [(KEEP, question, 0)])
                self.assertFalse(os.path.exists(staging))
                self.assert_emptied(archive)

    def test_refused_usr_dist_is_named_with_its_reason(self):
        # /usr/dist exists but fails the trust rule: the keep question names
        # the staging directory and says why /usr/dist was not used.
        elsewhere = os.path.join(self.work, "open", "dist")

        def through_open_folder():
            os.makedirs(elsewhere)
            os.chmod(os.path.dirname(elsewhere), 0o777)
            set_dist("absent")
            os.symlink(elsewhere, "/usr/dist")

        def theirs():
            os.chown("/usr/dist", 1234, 1234)

        def their_link():
            os.makedirs(elsewhere)
            set_dist("absent")
            os.symlink(elsewhere, "/usr/dist")
            os.lchown("/usr/dist", 1234, 1234)

        cases = [("set-group-ID, group-writable", lambda: os.chmod("/usr/dist", 0o2775),
                  TEXT.distSourceGroupWritable, False),
                 ("an ancestor others can change", through_open_folder,
                  TEXT.distSourceAncestor.format(os.path.dirname(elsewhere)), False),
                 ("another user's", theirs, TEXT.distSourceOtherOwner, True),
                 ("another user's link", their_link, TEXT.distSourceOtherUsersLink.format("/usr/dist"), True)]
        for name, make, reason, second_uid in cases:
            with self.subTest(name):
                if second_uid and ONE_UID:
                    self.skipTest("a second user exists only where the namespace maps more than one uid")
                set_dist("tmpfs")
                make()
                archive = self.archive()
                run = self.drovel([archive], answers=["0"])
                self.assertEqual(run.status, 0, run.stderr)
                staging = self.staging_of(run)
                self.assertEqual(run.dialogs(), [(KEEP, TEXT.namedKeepQuestion.format(staging) + "\n\n" + reason, 0)])
                if os.path.islink("/usr/dist"):
                    os.remove("/usr/dist")
                shutil.rmtree(os.path.join(self.work, "open"), ignore_errors=True)

    def test_second_save_into_usr_dist_replaces_and_merges(self):
        # The same distribution saved again: the user's own file is replaced,
        # the user's own directory merged into, nothing left behind; on the
        # same file system (mv) and across file systems (copies).
        cases = [("same file system", "64m", {}, "/usr/dist"),
                 # Too small for the room test, big enough for the save.
                 ("another file system", "400k", {"big": os.urandom(300 * 1024)}, self.work)]
        for name, size, extra, unpacked_in in cases:
            with self.subTest(name):
                set_dist("tmpfs", size)
                os.makedirs("/usr/dist/bin")
                for path, data in (("README", "older\n"), ("bin/tool", "older tool\n"), ("bin/older", "kept\n")):
                    with open(os.path.join("/usr/dist", path), "w") as f:
                        f.write(data)
                files = dict(DISTRIBUTION, **extra)
                run = self.drovel([self.archive(files=files)], answers=["1", "1"])
                self.assertEqual(run.status, 0, run.stderr)
                self.assertEqual(run.dialogs(), [(KEEP, TEXT.keepQuestion, 1), (OK, TEXT.savedText.format("/usr/dist"), 1)])
                self.assertEqual(tree("/usr/dist"), DISTRIBUTION_TREE | {"bin/older"} | set(extra))
                for path in ("README", "bin/tool"):
                    with open(os.path.join("/usr/dist", path), "rb") as f:
                        self.assertEqual(f.read(), DISTRIBUTION[path], path)
                self.assertEqual(os.path.dirname(self.staging_of(run)), unpacked_in)
                self.assertFalse(os.path.exists(self.staging_of(run)), "nothing left behind")
                self.assertEqual(self.staging_dirs(self.work), [])

    def test_naming_keeps_the_staging_directory_itself(self):
        run, staging = self.naming(["1", "1"])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(tree(staging), DISTRIBUTION_TREE)
        self.assertEqual(run.dialogs()[1:], [(OK, TEXT.keptText.format(staging), 1)])
        self.assertEqual(run.kinds()[-3:], ["post", "~window", "~app"])

    def test_naming_a_new_or_existing_directory(self):
        other, empty_other = os.path.join(self.work, "otherfs"), os.path.join(self.work, "otherfs2")
        mount_tmpfs(other)
        mount_tmpfs(empty_other)
        existing = os.path.join(self.work, "existing")
        os.mkdir(existing)
        open(os.path.join(existing, "older"), "w").close()
        cases = [
            ("new name, same file system", os.path.join(self.work, "kept dist"), set()),
            ("new name, other file system", os.path.join(other, "kept"), set()),
            ("existing directory with entries", existing, {"older"}),
            ("existing empty directory, other file system", empty_other, set()),
        ]
        for name, chosen, before in cases:
            with self.subTest(name):
                run, staging = self.naming(["1 " + chosen, "1"])
                self.assertEqual(run.status, 0, run.stderr)
                self.assertEqual(tree(chosen), DISTRIBUTION_TREE | before)
                self.assertFalse(os.path.exists(staging))
                self.assertEqual(run.dialogs()[1:], [(OK, TEXT.keptText.format(chosen), 1)])
                if name.startswith("new name"):
                    self.assertEqual(os.stat(chosen).st_mode & 0o7777, 0o755)

    def test_naming_a_directory_that_shares_the_staging_inode(self):
        # Two fresh tmpfs number their inodes alike: the staging directory in
        # one and the chosen directory in the other get the same number.
        here, there = os.path.join(self.work, "here"), os.path.join(self.work, "there")
        mount_tmpfs(here)
        mount_tmpfs(there)
        archive = self.archive(where=here)
        open(os.path.join(there, "file"), "w").close()
        chosen = os.path.join(there, "kept")
        os.mkdir(chosen)
        run, staging = self.naming(["1 " + chosen, "1"], archive=archive)
        if os.path.exists(staging) and os.stat(staging).st_ino != os.stat(chosen).st_ino:
            self.skipTest("this kernel numbers the inodes of two tmpfs differently")
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(tree(chosen), DISTRIBUTION_TREE, "moved, not taken for the staging directory")
        self.assertFalse(os.path.exists(staging))

    def test_note_is_down_before_the_installation_tool_starts(self):
        run = self.drovel([self.archive()], answers=["0"])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.instarra_saw[0]["events"].split(",")[-2:], ["unpost", "flush"],
                         "the tool finds the note taken down and the events processed")

    def test_without_an_installation_tool_the_download_stays_whole(self):
        # Nothing can be installed: the tool is not started (no word from the
        # shell), the download is not emptied, and Remove removes the copy.
        set_instarra(False)
        archive = self.archive()
        before = open(archive, "rb").read()
        run = self.drovel([archive], answers=["0"])
        self.assertEqual((run.status, run.stderr), (0, b""))
        self.assertEqual(run.dialogs(), [(KEEP, TEXT.keepQuestion, 0)])
        self.assertEqual(open(archive, "rb").read(), before)
        self.assertEqual(self.staging_dirs("/usr/dist"), [])

    def test_remove_after_a_failed_installation_asks_once_more(self):
        # The download emptied and the tool failed: the staging directory is
        # the only copy. "Keep it" (or closing) brings the keep question back.
        keep_it = (TEXT.keepItLabel, TEXT.removeLabel)
        cases = [("Keep it, then Remove, Remove", "1", ["0", "1", "0", "0"], 0,
                  [(KEEP, TEXT.keepQuestion, 0), (keep_it, "only", 1), (KEEP, TEXT.keepQuestion, 0),
                   (keep_it, "only", 0)]),
                 ("closed, then Save", "3", ["0", "3", "1", "1"], 0,
                  [(KEEP, TEXT.keepQuestion, 0), (keep_it, "only", 3), (KEEP, TEXT.keepQuestion, 1),
                   (OK, TEXT.savedText.format("/usr/dist"), 1)]),
                 ("status 137, as of a killed tool: Remove, Remove", "137", ["0", "0"], 0,
                  [(KEEP, TEXT.keepQuestion, 0), (keep_it, "only", 0)]),
                 ("succeeded: Remove asks nothing more", "0", ["0"], 0, [(KEEP, TEXT.keepQuestion, 0)])]
        for name, status, answers, exit_status, dialogs in cases:
            with self.subTest(name):
                set_dist("tmpfs")
                archive = self.archive()
                run = self.drovel([archive], answers=answers, env={"INSTARRA_EXIT": status})
                self.assertEqual(run.status, exit_status, run.stderr)
                staging = self.staging_of(run)
                only = TEXT.onlyCopyText.format(archive, staging)
                self.assertEqual(run.dialogs(), [(l, only if m == "only" else m, a) for l, m, a in dialogs])
                self.assert_emptied(archive)
                self.assertEqual(self.staging_dirs("/usr/dist"), [])

    def assert_no_room_notice(self, notice, staging):
        """The notice of a save that /usr/dist had no room for: what stayed
        where, and the room it needs against what is free."""
        first = TEXT.nothingMovedInto.format("/usr/dist", staging) + "\n\n"
        self.assertTrue(notice.startswith(first), notice)
        self.assertRegex(notice[len(first):],
                         r"^There is not enough room in /usr/dist: it needs [0-9.]+ MB, [0-9.]+ MB are free\.$")

    def test_save_into_a_full_usr_dist_loses_nothing(self):
        set_dist("absent")
        set_dist("tmpfs", "256k")  # room test fails there, the save does not fit either
        files = {"a-small": b"s" * 1000, "b-big": os.urandom(400 * 1024), "c-small": b"c" * 1000, ".dot": b"d"}
        archive = self.archive(files=files)
        # Save, the notice, then the named keep question: Save, and the
        # chooser's Return keeps the staging directory where it is.
        run = self.drovel([archive], answers=["1", "1", "1", "1", "1"])
        self.assertEqual(run.status, 0, run.stderr)
        staging = self.staging_of(run)
        (_, _, _), (_, notice, _), named, kept = run.dialogs()
        self.assert_no_room_notice(notice, staging)
        self.assertEqual(named[1], TEXT.namedKeepQuestion.format(staging), "the choice is given back")
        self.assertEqual(kept[1], TEXT.keptText.format(staging))
        for name, data in files.items():
            places = [p for p in (os.path.join(staging, name), os.path.join("/usr/dist", name))
                      if os.path.exists(p) and open(p, "rb").read() == data]
            self.assertEqual(len(places), 1, name)

    def test_save_that_fails_midway_leaves_every_name_as_it_was(self):
        # /usr/dist (another file system) holds an earlier distribution's
        # README and payload; the new payload fits the room test there, but
        # another writer fills the place as the copy starts. Each name still
        # holds its old content whole, nothing half-copied, and the new
        # distribution is whole in the staging directory.
        set_dist("tmpfs", "512k")
        old = {"README": b"the earlier README\n", "payload": os.urandom(100 * 1024)}
        for name, data in old.items():
            with open(os.path.join("/usr/dist", name), "wb") as f:
                f.write(data)
        set_program("cp", script='head -c 200K /dev/zero > /usr/dist/filler; exec "$REAL" "$@"')
        files = {"README": b"the new README\n", "payload": os.urandom(360 * 1024)}
        run = self.drovel([self.archive(files=files)], answers=["1", "1", "1", "1", "1"])
        self.assertEqual(run.status, 0, run.stderr)
        staging = self.staging_of(run)
        self.assert_no_room_notice(run.dialogs()[1][1], staging)
        self.assertEqual(run.dialogs()[2][1], TEXT.namedKeepQuestion.format(staging))
        self.assertEqual(sorted(os.listdir("/usr/dist")), ["README", "filler", "payload"], "no copy left half-way")
        for name, data in old.items():
            self.assertEqual(open(os.path.join("/usr/dist", name), "rb").read(), data, name)
        for name, data in files.items():
            self.assertEqual(open(os.path.join(staging, name), "rb").read(), data, name)

    def test_hostile_archive_and_directory_names(self):
        set_dist("absent")
        names = ["it's a \"dist\"", "$(touch pwned)", "`touch pwned`;x", "-rf", "host:tar", "new\nline",
                 "\udc80\udcff bytes", "*"]
        for i, name in enumerate(names):
            with self.subTest(name=name):
                where = os.path.join(self.work, name)
                os.mkdir(where)
                archive = self.archive(where=where, name=name + ".tar")
                decoy = os.path.join(self.work, "decoy")
                os.makedirs(decoy, exist_ok=True)
                # A chooser answer is one line of the script: no newline in the chosen name.
                kept = os.path.join(self.work if "\n" in name else where, "%s kept %d" % (name.replace("\n", ""), i))
                run = self.drovel([archive], answers=["1", "1 " + kept, "1"], cwd=self.work)
                self.assertEqual(run.status, 0, run.stderr)
                self.assertEqual(tree(kept), DISTRIBUTION_TREE)
                self.assert_emptied(archive)
                self.assertTrue(os.path.isdir(decoy))
                self.assertFalse(os.path.exists(os.path.join(self.work, "pwned")))
                self.assertFalse(os.path.exists("/tmp/pwned"))
                rel = self.drovel([os.path.relpath(self.archive(where=where, name="again.tar"), self.work)],
                                  answers=["0"], cwd=self.work)
                self.assertEqual(rel.status, 0, rel.stderr)
                self.assertEqual(self.staging_dirs(where), [])

    @unittest.skipIf(os.environ.get("DROVEL_SANITIZED"), "valgrind does not run sanitized programs")
    @unittest.skipUnless(shutil.which("valgrind"), "valgrind is not installed")
    def test_whole_run_under_valgrind(self):
        archive = self.archive()
        run = self.drovel([archive], answers=["1", "1"], wrapper=[
            "valgrind", "--error-exitcode=99", "--leak-check=full", "--show-leak-kinds=definite",
            "--errors-for-leak-kinds=definite", "--track-origins=yes"], timeout=300)
        self.assertEqual(run.status, 0, run.stderr.decode(errors="replace"))
        self.assertIn("ERROR SUMMARY: 0 errors", run.stderr.decode())
        self.assertEqual(tree("/usr/dist"), DISTRIBUTION_TREE)


if __name__ == "__main__":
    main()
