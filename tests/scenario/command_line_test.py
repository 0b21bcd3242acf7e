"""What the built program says at the shell: its options, and the lines the
scripted back end writes on standard error."""
import os
import subprocess

import harness
from harness import TEXT, ScenarioCase, main

HELP = ("Usage: {0} tar_file\n"
        "  --help     show this help and exit\n"
        "  --version  show the version and exit\n")
VERSION = "drovel 1.0.0\n"


class Options(ScenarioCase):
    def test_options_answer_at_once(self):
        # (arguments, standard output); nothing else runs: no application object.
        cases = [(["--help"], HELP.format(harness.BIN)),
                 (["--version"], VERSION),
                 (["--version", "--help", "more"], VERSION)]  # only the first argument is looked at
        for args, out in cases:
            with self.subTest(args):
                open(os.path.join(self.work, "--help"), "w").close()  # an option is no file, even where one exists
                run = self.drovel(args, debug=False)
                self.assertEqual((run.status, run.stdout.decode(), run.stderr.decode()), (0, out, ""))
                self.assertEqual(run.events, [])
                self.assertEqual(os.listdir("/usr/dist"), [])

    def test_every_other_first_argument_is_the_archive_path(self):
        for arg in ("-h", "--Help", "--help=", "--", "-"):
            with self.subTest(arg):
                run = self.drovel([arg], debug=False)
                self.assertEqual((run.status, run.stdout, run.stderr.decode()),
                                 (1, b"", arg + ": No such file or directory\n"))
                self.assertEqual(run.kinds(), ["app", "window", "setTitle", "post", "flush"])

    def test_archive_named_like_an_option(self):
        for args in (["./--help"], ["./--version"]):
            with self.subTest(args):
                self.archive(args[0][2:])
                run = self.drovel(args, answers=["0"], debug=False)  # "Remove"
                self.assertEqual(run.status, 0, run.stderr)
                self.assertEqual(self.staging_of(run)[:len("/usr/dist/dist")], "/usr/dist/dist")
                self.assertEqual(os.path.getsize(os.path.join(self.work, args[0])), 0, "unpacked and emptied")

    def test_answer_that_cannot_be_written(self):
        with open("/dev/full", "w") as full:
            run = subprocess.run([harness.BIN, "--version"], stdout=full, stderr=subprocess.PIPE, env={},
                                 timeout=30)
        self.assertEqual((run.returncode, run.stderr.decode()),
                         (1, "drovel: standard output: No space left on device\n"))


class ScriptedBackEndLines(ScenarioCase):
    # The scripted back end's lines keep their own "tev: " form, status 70.
    def test_script_that_cannot_be_opened(self):
        missing = os.path.join(self.work, "no-script")
        run = self.drovel([self.archive()], env={"TEV_SCRIPT": missing}, debug=False)
        self.assertEqual((run.status, run.stderr.decode()),
                         (70, "tev: cannot open script %s: No such file or directory\n" % missing))

    def test_no_answer_left(self):
        run = self.drovel([self.archive()], answers=[], debug=False)
        self.assertEqual((run.status, run.stderr.decode()),
                         (70, 'tev: question dialog "question" (%s): no answer left\n' % TEXT.keepQuestion))


if __name__ == "__main__":
    main()
