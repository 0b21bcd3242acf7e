// DrovelWin through the scripted back end: what each operation posts, and
// what it returns for each answer.
// gtest comes before the window's header: Xlib's macros (None, Bool) would
// break gtest's own declarations.
#include <gtest/gtest.h>

#include "window/drovel_win.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/scripted.h"

namespace {

// Runs body with an application object and a window named "drovel".
ScriptedRun withWindow(const std::string& answers, const std::function<void(DrovelWin&)>& body) {
    return runScripted(answers, [&] {
        char className[] = "floxen";
        TevApp app(className, nullptr, nullptr, nullptr, 0);
        DrovelWin window("drovel");
        body(window);
    });
}

std::string postLine(int id, const char* mode, const char* kind, const char* name, const std::string& labels,
                     const std::string& message, const std::string& tail = "") {
    return std::string("{\"event\":\"post\",\"id\":") + std::to_string(id) + ",\"mode\":\"" + mode + "\",\"kind\":\"" +
           kind + "\",\"name\":\"" + name + "\",\"title\":\"Floxen\",\"labels\":[" + labels + "],\"message\":\"" +
           message + "\"" + tail + "}";
}

TEST(DrovelWin, LabelsAreHeldInOrderAndAFourthIsRefused) {
    ScriptedRun run = withWindow("2\n", [](DrovelWin& w) {
        w.clearQueryButtons();  // on a window without labels: nothing happens
        std::string indices;
        for (const char* label : {"a", "b", "c", "d"}) indices += std::to_string(w.addQueryButton(label, 0)) + " ";
        report(indices + std::to_string(w.popupQuery("three")));
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "0 1 2 -1 2\n");
    ASSERT_GE(run.transcript.size(), 3u);
    EXPECT_EQ(run.transcript[2],
              postLine(1, "answer", "question", "question", "\"a\",\"b\",\"c\"", "three", ",\"answer\":2"));
}

TEST(DrovelWin, AnswerCodesTranslateToLabelIndices) {
    struct Case {
        const char* answer;
        int labels;
        int expected;
        const char* kind;
    };
    const Case cases[] = {
        {"1", 2, 0, "question"},   {"0", 2, 1, "question"},  {"2", 3, 2, "question"}, {"3", 2, -1, "question"},
        {"-1", 3, -1, "question"}, {"7", 3, -1, "question"}, {"1", 1, 0, "info"},     {"0", 1, 1, "info"},
    };
    for (const Case& c : cases) {
        ScriptedRun run = withWindow(std::string(c.answer) + "\n", [&](DrovelWin& w) {
            const char* labels[] = {"Save", "Remove", "Third"};
            for (int i = 0; i < c.labels; i++) w.addQueryButton(labels[i], i == 0);
            report(std::to_string(w.popupQuery("Keep it?")));
        });
        SCOPED_TRACE(std::string("answer ") + c.answer + " with labels " + std::to_string(c.labels));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, std::to_string(c.expected) + "\n");
        std::string labels = c.labels == 1   ? "\"Save\",null,null"
                             : c.labels == 2 ? "\"Save\",\"Remove\",null"
                                             : "\"Save\",\"Remove\",\"Third\"";
        ASSERT_EQ(run.transcript.size(), 5u);
        EXPECT_EQ(run.transcript[2], postLine(1, "answer", c.kind, "question", labels, "Keep it?",
                                              std::string(",\"answer\":") + c.answer));
        EXPECT_EQ(run.transcript[3], "{\"event\":\"~window\",\"name\":\"drovel\"}");
    }
}

TEST(DrovelWin, LabelsAreCopiesAndServeTheNextQuestionToo) {
    ScriptedRun run = withWindow("1\n0\n", [](DrovelWin& w) {
        char label[] = "Save";
        w.addQueryButton(label, 1);
        strcpy(label, "XXXX");
        char* heap = strdup("Remove");
        w.addQueryButton(heap, 0);
        free(heap);
        int first = w.popupQuery("first");
        int second = w.popupQuery("second");
        report(std::to_string(first) + " " + std::to_string(second) + " " + std::to_string(w.defaultLabel()));
    });
    EXPECT_EQ(run.output, "0 1 0\n");
    ASSERT_GE(run.transcript.size(), 6u);
    EXPECT_EQ(run.transcript[2],
              postLine(1, "answer", "question", "question", "\"Save\",\"Remove\",null", "first", ",\"answer\":1"));
    EXPECT_EQ(run.transcript[3],
              postLine(2, "answer", "question", "question", "\"Save\",\"Remove\",null", "second", ",\"answer\":0"));
}

TEST(DrovelWin, ClearReleasesLabelsButNotTheDefaultRecord) {
    ScriptedRun run = withWindow("1\n", [](DrovelWin& w) {
        w.addQueryButton("Save", 1);
        w.addQueryButton("b", 0);
        w.addQueryButton("c", 0);
        w.addQueryButton("refused", 1);  // refused: does not move the record
        report(std::to_string(w.defaultLabel()));
        w.clearQueryButtons();
        report(std::to_string(w.addQueryButton("OK", 0)) + " " + std::to_string(w.defaultLabel()));
        w.popupQuery("only one");
    });
    EXPECT_EQ(run.output, "0\n0 0\n");
    ASSERT_GE(run.transcript.size(), 3u);
    EXPECT_EQ(run.transcript[2],
              postLine(1, "answer", "info", "question", "\"OK\",null,null", "only one", ",\"answer\":1"));
}

TEST(DrovelWin, QuestionWithoutLabelsIsAPassiveBusyDialog) {
    ScriptedRun run = withWindow("", [](DrovelWin& w) {
        report(std::to_string(w.popupQuery("working")));
        w.popdownMsg();  // no note: nothing is taken down
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "0\n");
    ASSERT_EQ(run.transcript.size(), 5u);
    EXPECT_EQ(run.transcript[2], postLine(1, "passive", "busy", "busy", "null,null,null", "working"));
    EXPECT_EQ(run.transcript[3], "{\"event\":\"~window\",\"name\":\"drovel\"}");
}

TEST(DrovelWin, PopdownTakesDownOnlyTheLastNote) {
    ScriptedRun run = withWindow("", [](DrovelWin& w) {
        w.popupMsg("first");
        w.popupMsg("second");
        w.popdownMsg();
        w.popdownMsg();
    });
    ASSERT_EQ(run.transcript.size(), 7u);
    EXPECT_EQ(run.transcript[2], postLine(1, "passive", "busy", "busy", "null,null,null", "first"));
    EXPECT_EQ(run.transcript[3], postLine(2, "passive", "busy", "busy", "null,null,null", "second"));
    EXPECT_EQ(run.transcript[4], "{\"event\":\"unpost\",\"id\":2}");
    EXPECT_EQ(run.transcript[5], "{\"event\":\"~window\",\"name\":\"drovel\"}");
    EXPECT_EQ(run.transcript[6], "{\"event\":\"~app\"}");
}

TEST(DrovelWin, FileChooserStartsInTheDirectoryPart) {
    struct Case {
        const char* initial;
        const char* answer;
        const char* directory;
        const char* result;
        const char* chosenJson;
    };
    const Case cases[] = {
        {"/usr/dist", "1 /opt/keep", "/usr", "/opt/keep", "\"/opt/keep\""},
        {"distABCDEF", "2 here", ".", "here", "\"here\""},
        {"/usr/dist", "1", "/usr", "/usr/dist", "\"/usr/dist\""},
        {"/usr/dist", "0", "/usr", "(null)", "null"},
        {"/usr/dist", "0 /ignored", "/usr", "(null)", "null"},
        {"/usr/dist", "3", "/usr", "(null)", "null"},
        {"/a b/\"q\"", "1 /a b/\n", "/a b", "/a b/", "\"/a b/\""},
    };
    for (const Case& c : cases) {
        ScriptedRun run = withWindow(std::string(c.answer) + "\n", [&](DrovelWin& w) {
            char* chosen = w.popupFileSelection(c.initial);
            report(chosen ? chosen : "(null)");  // still valid: the chooser is gone
            free(chosen);
        });
        SCOPED_TRACE(c.initial + std::string(" / ") + c.answer);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, std::string(c.result) + "\n");
        ASSERT_EQ(run.transcript.size(), 6u);
        std::string code = std::string(c.answer).substr(0, 1);
        std::string initialJson = c.initial;
        for (size_t at = 0; (at = initialJson.find('"', at)) != std::string::npos; at += 2)
            initialJson.insert(at, "\\");
        EXPECT_EQ(run.transcript[2],
                  std::string("{\"event\":\"post\",\"id\":1,\"mode\":\"answer\",\"kind\":\"fileSelection\","
                              "\"name\":\"file_chooser\",\"title\":\"Floxen\",\"labels\":[null,null,null],"
                              "\"message\":\"Save distribution to:\",\"directory\":\"") +
                      c.directory + "\",\"selection\":\"" + initialJson + "\",\"answer\":" + code +
                      ",\"chosenPath\":" + c.chosenJson + "}");
        EXPECT_EQ(run.transcript[3], "{\"event\":\"destroy\",\"id\":1}");
    }
}

TEST(ScriptedBackEnd, AnswerThatDoesNotFitEndsWithStatus70) {
    const char* answers[] = {"", "# only a comment\n\n", "yes\n", "1 /path\n", "99999999999999999999\n"};
    for (const char* a : answers) {
        ScriptedRun run = withWindow(a, [](DrovelWin& w) {
            w.addQueryButton("OK", 0);
            w.popupQuery("notice");
            report("not reached");
        });
        SCOPED_TRACE(a);
        EXPECT_EQ(run.status, 70);
        EXPECT_EQ(run.output, "");
    }
}

TEST(ScriptedBackEnd, BlankLinesAndCommentsAreSkipped) {
    ScriptedRun run = withWindow("\n# the keep question: Remove\n\n0\n", [](DrovelWin& w) {
        w.addQueryButton("Save", 1);
        w.addQueryButton("Remove", 0);
        report(std::to_string(w.popupQuery("question")));
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "1\n") << "the second label, from the answer code 0";
}

TEST(ScriptedBackEnd, StringsAreEscapedAsJson) {
    ScriptedRun run = withWindow("", [](DrovelWin& w) { w.popupMsg("q\" b\\ n\n t\t c\x01 h\xc3\xa9"); });
    ASSERT_GE(run.transcript.size(), 3u);
    EXPECT_EQ(run.transcript[2],
              postLine(1, "passive", "busy", "busy", "null,null,null", "q\\\" b\\\\ n\\n t\\t c\\u0001 h\xc3\xa9"));
}

}  // namespace
