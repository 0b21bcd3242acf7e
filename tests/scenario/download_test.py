"""The download, tried as a hostile co-user and as a careless user would:
only the file that was unpacked is emptied, under its own name; two runs on
one download do not both install it; the environment cannot change what tar
does."""
import os
import shlex
import threading
import time

from harness import DISTRIBUTION_TREE, TEXT, ScenarioCase, main, set_tar, tree

OK = (TEXT.okLabel,)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Download(ScenarioCase):
    def test_other_names_of_the_download_are_left_whole(self):
        for given in ("symbolic link", "hard link"):
            with self.subTest(given):
                mirror, backup = os.path.join(self.work, "mirror"), os.path.join(self.work, "backup")
                os.makedirs(mirror, exist_ok=True)
                os.makedirs(backup, exist_ok=True)
                product = self.archive(name="product-1.2.tar", where=mirror)
                content = read(product)
                copy = os.path.join(backup, "product-1.2.tar")
                if os.path.exists(copy):
                    os.remove(copy)
                os.link(product, copy)
                latest = os.path.join(self.work, "latest.tar")
                if os.path.lexists(latest):
                    os.remove(latest)
                if given == "symbolic link":
                    os.symlink(product, latest)
                else:
                    os.link(product, latest)
                run = self.drovel([latest], answers=["0"])  # installed, then "Remove"
                self.assertEqual(run.status, 0, run.stderr)
                for name in (latest, product, copy):
                    self.assertEqual(read(name), content, name + " is whole")

    def test_download_that_changed_during_the_unpack(self):
        # The tar stand-in changes the download (named in $A) while it unpacks.
        cases = [
            ("still being written", 'head -c 4096 /dev/zero >> "$A"; exec "$REAL" "$@"', 4096),
            ("renamed over", '"$REAL" "$@" || exit; cp "$A" "$A.new"; echo more >> "$A.new"; mv "$A.new" "$A"', 5),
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
        # The first run's tar takes a while; the second's would read at once,
        # while the first is still unpacking.
        marker = os.path.join(self.work, ".first")
        set_tar(script='if mkdir %s 2>/dev/null; then sleep 2; fi; exec "$REAL" "$@"' % marker)
        archive = self.archive()
        first = {}
        thread = threading.Thread(target=lambda: first.update(run=self.drovel([archive], answers=["1", "1"],
                                                                              tag="first")))
        thread.start()
        deadline = time.time() + 20
        while not self.staging_dirs("/usr/dist") and time.time() < deadline:
            time.sleep(0.05)
        second = self.drovel([archive], answers=["1"], tag="second")
        thread.join()
        self.assertEqual(first["run"].status, 0, first["run"].stderr)
        self.assertEqual(second.status, 1, second.stderr)
        self.assertEqual(second.dialogs(), [(OK, TEXT.unpackFailedText.format(archive), 1)])
        self.assertEqual(second.instarra, [], "the second run installs nothing")
        self.assertEqual(tree("/usr/dist") - set(self.staging_dirs("/usr/dist")), DISTRIBUTION_TREE)
        self.assertEqual(os.path.getsize(archive), 0)

    def test_option_variables_of_the_environment_do_not_reach_the_commands(self):
        env = {"TAR_OPTIONS": "-O", "POSIXLY_CORRECT": "1", "VERSION_CONTROL": "numbered",
               "SIMPLE_BACKUP_SUFFIX": ".x", "GZIP": "-c", "XZ_OPT": "-c", "BZIP2": "-c"}
        archive = self.archive()
        run = self.drovel([archive], answers=["1", "1"], env=env)
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(tree("/usr/dist"), DISTRIBUTION_TREE)
        self.assert_emptied(archive)


if __name__ == "__main__":
    main()
