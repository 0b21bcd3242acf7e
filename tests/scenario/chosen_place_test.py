"""The naming loop's chosen place, tried as a careless user and as a hostile
co-user would: nothing of the user's is replaced, the distribution never
moves into itself, a typed relative name lands beside the staging
directory, and no directory that others can change receives it."""
import os
import shutil

from harness import DISTRIBUTION_TREE, ONE_UID, TEXT, ScenarioCase, main, mount_tmpfs, set_dist, tree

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
        why = TEXT.movedTakenByOwn.format(mine, "README")
        self.assertEqual(run.dialogs()[1:], [(OK, TEXT.notAllMovedTo.format(mine, staging) + "\n\n" + why, 1)])
        with open(os.path.join(mine, "README")) as f:
            self.assertEqual(f.read(), "the user's own\n", "not replaced")
        self.assertEqual(tree(mine), DISTRIBUTION_TREE)
        self.assertEqual(tree(staging), {"README"}, "what was not moved stays in the staging directory")

    def test_places_inside_the_staging_directory_and_a_link_to_it(self):
        # The installation tool leaves a link to the staging directory: paths
        # through it name places inside it, and the link itself names it (the
        # notice names the directory itself, as resolved).
        link = os.path.join(self.work, "link")
        run, staging = self.naming(["1 " + link + "/bin", "1", "1 " + link + "/new", "1", "1 " + link, "1"],
                                   env={"INSTARRA_LINK": link})
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.dialogs()[1:], [(RETRY, TEXT.cannotMakeDirectory, 1), (RETRY, TEXT.cannotMakeDirectory, 1),
                                             (OK, TEXT.keptText.format(staging), 1)])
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
        # Refused: a place that others can write to without the sticky bit,
        # by its group too, or one below such a directory (a new name there,
        # or the user's own directory there), or reached through a link to
        # one, or another user's. Kept: a sticky one, as /tmp.
        d = {n: os.path.join(self.work, n) for n in ("open", "group", "sticky", "theirs")}
        for name, mode in (("open", 0o777), ("group", 0o775), ("sticky", 0o1777), ("theirs", 0o755)):
            os.mkdir(d[name])
            os.chmod(d[name], mode)
        own_inside_open = os.path.join(d["open"], "mine")
        os.mkdir(own_inside_open)
        link = os.path.join(self.work, "link-to-open")
        os.symlink(d["open"], link)
        refused = [d["open"], d["group"], os.path.join(d["open"], "new name"), own_inside_open, link]
        if not ONE_UID:  # another owner exists only where more than one uid is mapped
            os.chown(d["theirs"], 1234, 1234)
            refused.append(d["theirs"])
        choices = []
        for place in refused:
            choices += ["1 " + place, "1"]
        run, staging = self.naming(choices + ["1 " + d["sticky"], "1"])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual(run.dialogs()[1:], [(RETRY, TEXT.untrustedDirectory, 1)] * len(refused) +
                         [(OK, TEXT.keptText.format(d["sticky"]), 1)])
        for place in (d["open"], d["group"], own_inside_open):
            self.assertEqual(sorted(os.listdir(place)), ["mine"] if place == d["open"] else [],
                             "nothing moved into " + place)
        self.assertEqual(tree(d["sticky"]), DISTRIBUTION_TREE)

    def test_a_save_that_copies_shows_its_note(self):
        # Across file systems a save copies for a while: the note "Saving
        # distribution ... please wait" is up meanwhile, and down before the
        # next dialog; within one file system (a rename) there is none.
        other = os.path.join(self.work, "other")
        mount_tmpfs(other)
        for place, noted in ((os.path.join(other, "kept"), True), (os.path.join(self.work, "kept"), False)):
            with self.subTest(place):
                run, staging = self.naming(["1 " + place, "1"])
                self.assertEqual(run.status, 0, run.stderr)
                posts = [(e["mode"], e["message"]) for e in run.events if e["event"] == "post"]
                saving = ("passive", TEXT.savingMessage)
                self.assertEqual(saving in posts, noted)
                if noted:
                    at = [i for i, e in enumerate(run.events) if e["event"] == "post" and e["message"] == TEXT.savingMessage][0]
                    after = [e for e in run.events[at + 1:] if e["event"] != "progress"]  # the copy's
                    self.assertEqual([e["event"] for e in after[:3]], ["flush", "unpost", "flush"])
                    self.assertEqual(after[3]["message"], TEXT.keptText.format(place))
                shutil.rmtree(place)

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
