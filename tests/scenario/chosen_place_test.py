"""The naming loop's chosen place, tried as a careless user and as a hostile
co-user would: nothing of the user's is replaced, the distribution never
moves into itself, a typed relative name lands beside the staging
directory, and no directory that others can change receives it."""
import os

from harness import DISTRIBUTION_TREE, ONE_UID, TEXT, ScenarioCase, main, set_dist, tree

OK = (TEXT.okLabel,)
RETRY = (TEXT.tryAgainLabel,)


class ChosenPlace(ScenarioCase):
    def test_existing_directory_keeps_its_own_entries(self):
        mine = os.path.join(self.work, "mine")
        os.mkdir(mine)
        with open(os.path.join(mine, "README"), "w") as f:
            f.write("the user's own\n")
        run, staging = self.naming(["1 " + mine, "1"])
        self.assertEqual(run.status, 1, run.stderr)
        self.assertEqual(run.dialogs()[1:], [(OK, TEXT.notAllMovedTo.format(mine, staging), 1)])
        with open(os.path.join(mine, "README")) as f:
            self.assertEqual(f.read(), "the user's own\n", "not replaced")
        self.assertEqual(tree(mine), DISTRIBUTION_TREE)
        self.assertEqual(tree(staging), {"README"}, "what was not moved stays in the staging directory")

    def test_places_inside_the_staging_directory_and_a_link_to_it(self):
        # The installation tool leaves a link to the staging directory: paths
        # through it name places inside it, and the link itself names it.
        link = os.path.join(self.work, "link")
        run, staging = self.naming(["1 " + link + "/bin", "1", "1 " + link + "/new", "1", "1 " + link, "1"],
                                   env={"INSTARRA_LINK": link})
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.dialogs()[1:], [(RETRY, TEXT.cannotMakeDirectory, 1), (RETRY, TEXT.cannotMakeDirectory, 1),
                                             (OK, TEXT.keptText.format(link), 1)])
        self.assertEqual(tree(staging), DISTRIBUTION_TREE, "not rearranged")

    def test_typed_relative_name_lands_beside_the_staging_directory(self):
        name = "kept here " + os.path.basename(self.work)  # unique: /tmp is the host's
        run, staging = self.naming(["1 " + name, "1"])
        self.assertEqual(run.status, 0, run.stderr)
        kept = os.path.join(os.path.dirname(staging), name)
        self.assertEqual(run.dialogs()[1:], [(OK, TEXT.keptText.format(kept), 1)])
        self.assertEqual(tree(kept), DISTRIBUTION_TREE)
        self.assertFalse(os.path.exists(os.path.join("/tmp", name)))

    def test_directories_that_others_can_change(self):
        open_dir, sticky, theirs = (os.path.join(self.work, n) for n in ("open", "sticky", "theirs"))
        for d, mode in ((open_dir, 0o777), (sticky, 0o1777), (theirs, 0o755)):
            os.mkdir(d)
            os.chmod(d, mode)
        refused = [open_dir]
        if not ONE_UID:  # another owner exists only where more than one uid is mapped
            os.chown(theirs, 1234, 1234)
            refused.append(theirs)
        choices = []
        for d in refused:
            choices += ["1 " + d, "1"]
        run, staging = self.naming(choices + ["1 " + sticky, "1"])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.dialogs()[1:], [(RETRY, TEXT.untrustedDirectory, 1)] * len(refused) +
                         [(OK, TEXT.keptText.format(sticky), 1)])
        for d in refused:
            self.assertEqual(os.listdir(d), [], "nothing moved into " + d)
        self.assertEqual(tree(sticky), DISTRIBUTION_TREE)

    def test_save_after_the_tool_removed_the_staging_directory(self):
        for dist, answers in (("tmpfs", ["1", "1"]), ("absent", ["1", "1"])):
            with self.subTest(dist):
                set_dist(dist)
                run = self.drovel([self.archive()], answers=answers, env={"INSTARRA_REMOVE": "1"})
                self.assertEqual(run.status, 1, run.stderr)
                staging = self.staging_of(run)
                self.assertEqual(run.dialogs()[-1], (OK, TEXT.stagingGoneText.format(staging), 1))
                self.assertNotIn("fileSelection", [e.get("kind") for e in run.events], "no chooser")


if __name__ == "__main__":
    main()
