"""The user's language: under a locale whose catalog drovel has, every
text of the run is the catalog's (the scripted back end's transcript holds
the texts as shown); under one without a catalog the texts are the
system's own, exactly. The locales are made with localedef into a folder
of the test's own (LOCPATH), never into the machine's."""
import gettext
import os
import shutil
import subprocess
import tempfile

from harness import BIN, TEXT, ScenarioCase, main, set_dist

LOCALES = {"de": "de_DE", "zh_CN": "zh_CN", "it": "it_IT"}  # it: no catalog
CATALOGS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(BIN or "."))), "share", "locale")
LOCPATH = None


def make_locales():
    """The locales of LOCALES in a folder of their own; None with the reason
    where they cannot be made."""
    global LOCPATH
    if LOCPATH:
        return None
    if not shutil.which("localedef"):
        return "localedef is not installed"
    where = tempfile.mkdtemp(prefix="drovel-locales-")
    for name in LOCALES.values():
        if not os.path.exists("/usr/share/i18n/locales/" + name):
            return "no locale source for %s (package locales)" % name
        made = subprocess.run(["localedef", "-i", name, "-f", "UTF-8", os.path.join(where, name + ".UTF-8")],
                              capture_output=True, timeout=120)
        if not os.path.isdir(os.path.join(where, name + ".UTF-8")):
            return "localedef could not make %s: %s" % (name, made.stderr.decode(errors="replace"))
    LOCPATH = where
    return None


def filled(text, *args):
    for a in args:
        text = text.replace("%s", a, 1)
    return text


class Language(ScenarioCase):
    def setUp(self):
        super().setUp()
        reason = make_locales()
        if reason:
            self.skipTest(reason)

    def run_in(self, lang, answers):
        env = {"LC_ALL": LOCALES[lang] + ".UTF-8", "LOCPATH": LOCPATH}
        return self.drovel([self.archive()], answers=answers, env=env)

    def catalog(self, lang):
        if not os.path.exists(os.path.join(CATALOGS, lang, "LC_MESSAGES", "drovel.mo")):
            self.fail("no catalog for %s in %s" % (lang, CATALOGS))
        return gettext.translation("drovel", localedir=CATALOGS, languages=[lang])

    def test_runs_speak_the_catalogs_language(self):
        # Save into /usr/dist: the note, the keep question and its buttons,
        # the notice; then /usr/dist absent: the named keep question, Remove.
        for lang in ("de", "zh_CN"):
            with self.subTest(lang):
                t = self.catalog(lang).gettext
                set_dist("tmpfs")
                run = self.run_in(lang, ["1", "1"])
                self.assertEqual(run.status, 0, run.stderr)
                posts = [e for e in run.events if e["event"] == "post"]
                self.assertEqual([p["message"] for p in posts],
                                 [t(TEXT.busyMessage), t(TEXT.keepQuestion), filled(t("The distribution has been saved in %s"), "/usr/dist")])
                self.assertEqual(posts[1]["labels"][:2], [t(TEXT.saveLabel), t(TEXT.removeLabel)])
                self.assertNotEqual(t(TEXT.keepQuestion), TEXT.keepQuestion, "a translation, not the id")
                set_dist("absent")
                run = self.run_in(lang, ["0"])
                staging = self.staging_of(run)
                question = [e["message"] for e in run.events if e["event"] == "post"][1]
                self.assertEqual(question, filled(t(TEXT.namedKeepQuestion.replace("{0}", "%s")), staging, staging))

    def test_a_language_without_a_catalog_shows_the_texts_as_given(self):
        set_dist("tmpfs")
        run = self.run_in("it", ["1", "1"])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertEqual([e["message"] for e in run.events if e["event"] == "post"],
                         [TEXT.busyMessage, TEXT.keepQuestion, TEXT.savedText.format("/usr/dist")])


if __name__ == "__main__":
    main()
