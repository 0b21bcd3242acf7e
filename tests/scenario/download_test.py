"""The download, tried as a hostile co-user and as a careless user would:
only the file that was unpacked is emptied, under its own name; two runs on
one download do not both install it; the environment cannot change what tar
does."""
import os
import shlex
import subprocess
import threading
import time

from harness import DISTRIBUTION_TREE, TEXT, ScenarioCase, main, set_dist, set_tar, tree

OK = (TEXT.okLabel,)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Download(ScenarioCase):
    def test_other_names_of_the_download_are_left_whole(self):
        # Given through a symbolic link (to a file with a second name, or with
        # its only one), or by one of its hard links: nothing is emptied.
        for given in ("symbolic link", "hard link", "symbolic link to a file of one name"):
            with self.subTest(given):
                mirror, backup = os.path.join(self.work, "mirror"), os.path.join(self.work, "backup")
                os.makedirs(mirror, exist_ok=True)
                os.makedirs(backup, exist_ok=True)
                product = self.archive(name="product-1.2.tar", where=mirror)
                content = read(product)
                copy = os.path.join(backup, "product-1.2.tar")
                if os.path.exists(copy):
                    os.remove(copy)
                if given != "symbolic link to a file of one name":
                    os.link(product, copy)
                latest = os.path.join(self.work, "latest.tar")
                if os.path.lexists(latest):
                    os.remove(latest)
                if given.startswith("symbolic link"):
                    os.symlink(product, latest)
                else:
                    os.link(product, latest)
                run = self.drovel([latest], answers=["0"])  # installed, then "Remove"
                self.assertEqual(run.status, 0, run.stderr)
                for name in (latest, product, copy):
                    if os.path.exists(name):
                        self.assertEqual(read(name), content, name + " is whole")

    def test_lock_ends_with_the_emptying(self):
        # A second run started while the first is in the installation tool
        # does not wait for the first to end: the download was let go once
        # it was emptied.
        archive = self.archive()
        first = {}
        thread = threading.Thread(target=lambda: first.update(
            run=self.drovel([archive], answers=["0"], env={"INSTARRA_SLEEP_MS": "4000"}, tag="first"),
            ended=time.time()))
        thread.start()
        deadline = time.time() + 20
        while os.path.getsize(archive) != 0 and time.time() < deadline:
            time.sleep(0.05)
        second = self.drovel([archive], answers=["1"], tag="second")
        second_ended = time.time()
        thread.join()
        self.assertEqual(first["run"].status, 0, first["run"].stderr)
        self.assertEqual(second.dialogs(), [(OK, TEXT.emptyDownloadText.format(archive), 1)], "the emptied download")
        self.assertEqual(self.staging_dirs("/usr/dist"), [], "the second run made no staging directory")
        self.assertLess(second_ended, first["ended"], "the second run did not wait for the first")

    def test_download_that_changed_during_the_unpack(self):
        # The tar stand-in changes the download (named in $A) while it unpacks.
        cases = [
            ("still being written", 'head -c 4096 /dev/zero >> "$A"; exec "$REAL" "$@"', 4096),
            ("renamed over", '"$REAL" "$@" || exit; cp "$A" "$A.new"; echo more >> "$A.new"; mv "$A.new" "$A"', 5),
            ("grown, its time put back", 'touch -r "$A" "$A.t"; "$REAL" "$@" || exit; echo more >> "$A"; '
                                         'touch -r "$A.t" "$A"', 5),
            ("rewritten in place, its time put back", 'touch -r "$A" "$A.t"; "$REAL" "$@" || exit; '
             'printf X | dd of="$A" bs=1 seek=600 conv=notrunc 2>/dev/null; touch -r "$A.t" "$A"', 0),
            ("moved away, a copy in its place", '"$REAL" "$@" || exit; cp -p "$A" "$A.copy"; mv "$A" "$A.moved"; '
                                                'mv "$A.copy" "$A"', 0),
        ]
        for name, script, grown in cases:
            with self.subTest(name):
                archive = self.archive()
                set_tar(script="A=%s\n%s" % (shlex.quote(archive), script))
                size = os.path.getsize(archive)
                run = self.drovel([archive], answers=["0"])
                self.assertEqual(run.status, 0, run.stderr)
                self.assertEqual(os.path.getsize(archive), size + grown, "not emptied")

    def test_two_runs_on_one_download(self):
        # The first run's tar takes a while; the second starts while the
        # first is still unpacking: before any note of its own it says that
        # another run is unpacking the download, makes no staging directory
        # and installs nothing. So too for a download given through a
        # symbolic link, which is never emptied.
        marker = os.path.join(self.work, ".first")
        for name in ("the download", "a link to the download"):
            with self.subTest(name):
                set_dist("tmpfs")
                if os.path.exists(marker):
                    os.rmdir(marker)
                set_tar(script='if mkdir %s 2>/dev/null; then sleep 2; fi; exec "$REAL" "$@"' % marker)
                archive = self.archive()
                given = archive
                if name != "the download":
                    given = os.path.join(self.work, "latest.tar")
                    if os.path.lexists(given):
                        os.remove(given)
                    os.symlink(archive, given)
                first = {}
                thread = threading.Thread(target=lambda: first.update(run=self.drovel([given], answers=["1", "1"],
                                                                                      tag="first")))
                thread.start()
                deadline = time.time() + 20
                while not os.path.isdir(marker) and time.time() < deadline:  # the first run's tar runs
                    time.sleep(0.05)
                second = self.drovel([given], answers=["1"], tag="second")
                thread.join()
                self.assertEqual(first["run"].status, 0, first["run"].stderr)
                self.assertEqual(second.status, 1, second.stderr)
                self.assertEqual(second.dialogs(), [(OK, TEXT.anotherRunUnpackingText.format(given), 1)])
                self.assertEqual([e["kind"] for e in second.events if e["event"] == "post"], ["info"],
                                 "no note of its own")
                self.assertEqual(second.instarra, [], "the second run installs nothing")
                self.assertEqual(self.staging_dirs("/usr/dist"), [], "and leaves no staging directory")
                self.assertEqual(tree("/usr/dist"), DISTRIBUTION_TREE)
                self.assertEqual(os.path.getsize(archive), 0 if name == "the download" else os.path.getsize(archive))

    def test_option_variables_of_the_environment_do_not_reach_the_commands(self):
        # drovel's own commands (and the decompressors it no longer needs)
        # ignore them; the installation tool gets the environment as given.
        env = {"TAR_OPTIONS": "-O", "POSIXLY_CORRECT": "1", "VERSION_CONTROL": "numbered",
               "SIMPLE_BACKUP_SUFFIX": ".x", "GZIP": "-t", "XZ_OPT": "--memlimit=1KiB", "XZ_DEFAULTS": "--memlimit=1KiB",
               "BZIP2": "-c"}
        for name, command in (("dist.tar", None), ("dist.tar.gz", "gzip -c"), ("dist.tar.xz", "xz -c")):
            with self.subTest(name):
                set_dist("tmpfs")
                plain = self.archive("plain.tar")
                archive = plain if command is None else os.path.join(self.work, name)
                if command:
                    subprocess.run("%s '%s' > '%s'" % (command, plain, archive), shell=True, check=True)
                run = self.drovel([archive], answers=["1", "1"],
                                  env=dict(env, INSTARRA_SHOW_ENV=",".join(sorted(env))))
                self.assertEqual(run.status, 0, run.stderr)
                self.assertEqual(tree("/usr/dist"), DISTRIBUTION_TREE)
                self.assert_emptied(archive)
                self.assertEqual(run.instarra_saw[0]["env"], ";".join("%s=%s" % (k, env[k]) for k in sorted(env)))


if __name__ == "__main__":
    main()
