// The help-request client against a real X server (an Xvfb of its own),
// with the fixed paths of a private /usr (run through in_namespace.sh).
//
// Seams: this binary links the client's objects with a nap that only
// counts, and with wrappers around XGetSelectionOwner and
// XrmGetFileDatabase that count the lookups and the files opened.
// Each case runs in a child process: the client's first set-up fixes
// process-wide state.

// gtest comes before Xlib: Xlib's macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include "helpclient/qelhelp.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/child.h"
#include "programs.h"
#include "platform/ticks/ticks.h"

// --- seams

namespace {
int napCount = 0;
useconds_t napMicros = 0;  // 0: a nap only counts; else it sleeps that long
int lookupCount = 0;
std::vector<std::string> openedFiles;
std::function<void()> afterLookup;
}  // namespace

int napTicks(long ticks) {
    EXPECT_EQ(ticks, sysconf(_SC_CLK_TCK));
    napCount++;
    if (napMicros) usleep(napMicros);
    return 0;
}

Window XGetSelectionOwner(Display* display, Atom selection) {
    using Real = Window (*)(Display*, Atom);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XGetSelectionOwner"));
    lookupCount++;
    Window owner = real(display, selection);
    if (afterLookup) afterLookup();
    return owner;
}

XrmDatabase XrmGetFileDatabase(const char* path) {
    using Real = XrmDatabase (*)(const char*);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XrmGetFileDatabase"));
    // Xlib reads the user's own resource files through here too: count only
    // the app-defaults files.
    if (path && strncmp(path, "/usr/lib/X11/", 13) == 0) openedFiles.push_back(path);
    return real(path);
}

namespace {

std::string dirName(const std::string& path) { return path.substr(0, path.rfind('/')); }

// --- the X server and the locales, made once for the whole binary

std::string localeDir;
bool haveLocales = false;
std::string skipReason;

class HelpEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (access(dirName(helpServerProgram).c_str(), W_OK) != 0 || !writableUsr()) {
            skipReason = "/usr is not private here (run through in_namespace.sh)";
            return;
        }
        // The X server comes from tests/xvfb.py, which names it in DISPLAY.
        const char* display = getenv("DISPLAY");
        if (!display || !*display) {
            skipReason = "no X server (run through tests/xvfb.py, as ctest does)";
            return;
        }
        const std::string home = getenv("DROVEL_TEST_HOME") ? getenv("DROVEL_TEST_HOME") : "/tmp";
        std::string dir = home + "/drovel-locales-XXXXXX";
        if (mkdtemp(&dir[0])) {
            localeDir = dir;
            haveLocales = system(("localedef -i de_DE -f UTF-8 " + localeDir +
                                  "/de 2>/dev/null && "
                                  "localedef -i de_DE -f UTF-8 '" +
                                  localeDir +
                                  "/de x' 2>/dev/null && "
                                  "localedef -i sr_RS@latin -f UTF-8 '" +
                                  localeDir +
                                  "/sr_RS.UTF-8@latin' 2>/dev/null && "
                                  "localedef -i de_DE@euro -f UTF-8 '" +
                                  localeDir + "/de_DE.UTF-8@euro' 2>/dev/null")
                                     .c_str()) == 0;
        }
        std::string userHome = home + "/drovel-home-XXXXXX";
        if (mkdtemp(&userHome[0])) setenv("HOME", userHome.c_str(), 1);
        mkdir("/usr/lib/X11", 0755);
        mkdir("/usr/lib/X11/app-defaults", 0755);
        mkdir(dirName(dialogToolProgram).c_str(), 0755);
        mkdir(dirName(helpServerProgram).c_str(), 0755);
    }
    void TearDown() override {
        if (!localeDir.empty()) system(("rm -rf " + localeDir).c_str());
    }

private:
    static bool writableUsr() {
        int fd = open("/usr/sbin/.drovel-probe", O_CREAT | O_WRONLY, 0600);
        if (fd < 0) return false;
        close(fd);
        unlink("/usr/sbin/.drovel-probe");
        return true;
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new HelpEnvironment);

#define NEED_X() \
    if (!skipReason.empty()) GTEST_SKIP() << skipReason

// --- helpers

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

void install(const char* standinVariable, const std::string& at) {
    const char* from = getenv(standinVariable);
    ASSERT_TRUE(from) << standinVariable << " must name the built stand-in";
    unlink(at.c_str());
    ASSERT_EQ(system(("cp '" + std::string(from) + "' '" + at + "'").c_str()), 0);
}

// The help server and dialog tool as configured (programs.h).
const std::string serverPath = helpServerProgram;
const std::string tellboxPath = dialogToolProgram;
const std::string recordDir = getenv("DROVEL_TEST_HOME") ? getenv("DROVEL_TEST_HOME") : "/tmp";
const std::string tellboxRecord = recordDir + "/drovel-tellbox-record";
const std::string serverRecord = recordDir + "/drovel-qelhelp-record";

// Sets the root window's resource property, as xrdb would ("" removes it).
void setDisplayDefaults(const std::string& resources) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_TRUE(d);
    Window root = DefaultRootWindow(d);
    if (resources.empty())
        XDeleteProperty(d, root, XA_RESOURCE_MANAGER);
    else
        XChangeProperty(d, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(resources.c_str()), resources.size());
    XCloseDisplay(d);
}

// A help server of the test's own: owns the selection and reads the property.
struct TestServer {
    Display* display;
    Window window;
    explicit TestServer(const std::string& selection, const char* displayName = nullptr) {
        display = XOpenDisplay(displayName);
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display, XInternAtom(display, selection.c_str(), False), window, CurrentTime);
        XSync(display, False);
    }
    ~TestServer() { XCloseDisplay(display); }

    // "type format length|text" of the request property, or "none".
    std::string request() {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        Atom property = XInternAtom(display, "QEL_HELP_REQUEST", False);
        if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, AnyPropertyType, &type, &format, &count,
                               &after, &data) != Success ||
            type == None)
            return "none";
        char* typeName = XGetAtomName(display, type);
        std::string text(reinterpret_cast<char*>(data), count);
        bool terminated = count > 0 && text.back() == '\0';
        if (terminated) text.pop_back();
        std::string result =
            std::string(typeName) + " " + std::to_string(format) + " " + (terminated ? "NUL|" : "unterminated|") + text;
        XFree(typeName);
        XFree(data);
        return result;
    }
};

std::string text(const std::string& client, const std::string& command, const std::string& book, const std::string& key,
                 const std::string& separator, const std::string& userData, const std::string& title,
                 const std::string& subsys) {
    return "QEL_HELP_REQUEST 8 NUL|client=\"" + client + "\" command=\"" + command + "\" book=\"" + book +
           "\" keyvalue=\"" + key + "\" separator=\"" + separator + "\" user_data=\"" + userData + "\" title=\"" +
           title + "\" subsys=\"" + subsys + "\"";
}

// Waits (bounded, 5 s) until the file that a stand-in records into is done
// by done(); returns what it holds then.
std::string waitForRecord(const std::string& path, const std::function<bool(const std::string&)>& done) {
    std::string recorded;
    for (int i = 0; i < 100; i++) {
        recorded = readFile(path);
        if (done(recorded)) break;
        usleep(50000);
    }
    return recorded;
}

bool holdsEnd(const std::string& s) { return s.find("--end--") != std::string::npos; }
bool holdsLine(const std::string& s) { return s.find('\n') != std::string::npos; }

// "result lookups naps": the counters are read once the request has returned.
std::string outcome(int result) {
    return std::to_string(result) + " " + std::to_string(lookupCount) + " " + std::to_string(napCount);
}

// "result property" for a request and what the server then holds.
std::string delivered(int result, TestServer& server) {
    return std::to_string(result) + " " + server.request().substr(0, 16);
}

class HelpClient : public ::testing::Test {
protected:
    void SetUp() override {
        NEED_X();
        setDisplayDefaults("");
        unlink(serverPath.c_str());
        unlink(tellboxRecord.c_str());
        unlink(serverRecord.c_str());
        install("TELLBOX_STANDIN", tellboxPath);
        system("rm -f /usr/lib/X11/app-defaults/* /usr/lib/X11/de/app-defaults/*");
        setenv("TELLBOX_RECORD", tellboxRecord.c_str(), 1);
        setenv("QELHELP_RECORD", serverRecord.c_str(), 1);
    }
};

}  // namespace

TEST_F(HelpClient, RequestTexts) {
    struct Case {
        const char* separator;
        bool index;
        const char* key;
        const char* book;
        const char* userData;
        std::string expected;
    };
    const Case cases[] = {
        {",", false, "intro", "guide", "u1", text("demo", "view", "guide", "intro", ",", "u1", "demo", "")},
        {nullptr, false, nullptr, nullptr, nullptr, text("demo", "view", "", "", ".", "", "demo", "")},
        {"", true, "K", "B", nullptr, text("demo", "list", "B", "K", ".", "", "demo", "")},
        {";", false, "say \"hi\"", "a book", "x=\"y\"",
         text("demo", "view", "a book", "say \"hi\"", ";", "x=\"y\"", "demo", "")},
    };
    ChildRun run = runInChild([&] {
        Display* d = XOpenDisplay(nullptr);
        TestServer server("QEL_HELP_SERVER");
        for (const Case& c : cases) {
            report(std::to_string(QelHelpInit(d, "demo", c.separator)));
            lookupCount = napCount = 0;
            report(outcome(c.index ? QelHelpIndexMsg(c.key, c.book) : QelHelpMsg(c.key, c.book, c.userData)));
            report(server.request());
        }
    });
    std::string expected;
    for (const Case& c : cases) expected += "1\n1 1 0\n" + c.expected + "\n";
    EXPECT_EQ(run.output, expected);
    EXPECT_FALSE(access(serverRecord.c_str(), F_OK) == 0) << "no server was started";
}

TEST_F(HelpClient, RequestBeforeSetUpDoesNothing) {
    ChildRun run = runInChild([] {
        report(outcome(QelHelpMsg("k", "b", "u")));
        report(outcome(QelHelpIndexMsg("k", "b")));
    });
    EXPECT_EQ(run.output, "0 0 0\n0 0 0\n");
    EXPECT_EQ(readFile(tellboxRecord), "");
}

namespace {
struct LocaleCase {
    const char* locale;     // set with setlocale before the first set-up
    const char* selection;  // the server selection expected
    const char* component;  // the locale part of the app-defaults path
};

// The first set-up under c.locale, then a set-up under another locale; both
// reach the server of the first set-up's selection and read the first's file.
ChildRun runLocale(const LocaleCase& c) {
    return runInChild([&] {
        setenv("LOCPATH", localeDir.c_str(), 1);
        for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) unsetenv(variable);  // no locale named
        if (!setlocale(LC_CTYPE, c.locale)) report(std::string("no locale ") + c.locale);
        Display* d = XOpenDisplay(nullptr);
        TestServer server(c.selection);
        QelHelpInit(d, "demo", ",");
        report(delivered(QelHelpMsg("k", "b", nullptr), server));
        setlocale(LC_CTYPE, "C");
        QelHelpInit(d, "other", ",");
        report(delivered(QelHelpMsg("k", "b", nullptr), server));
        for (const std::string& f : openedFiles) report(f);
    });
}
}  // namespace

TEST_F(HelpClient, LocaleFixesSelectionAndPathsAtFirstSetUp) {
    const LocaleCase cases[] = {
        {"C", "QEL_HELP_SERVER", ""},
        {"de", "QEL_HELP_SERVER_de", "de/"},
        {"sr_RS.UTF-8@latin", "QEL_HELP_SERVER", ""},  // too long for the field: like "C"
        {"de_DE.UTF-8@euro", "QEL_HELP_SERVER", ""},   // 16 characters: one more than the field holds
        {"C.UTF-8", "QEL_HELP_SERVER", ""},            // the framework's character type where none is named
    };
    for (const LocaleCase& c : cases) {
        if (std::string(c.locale).compare(0, 1, "C") != 0 && !haveLocales) {
            ADD_FAILURE() << "localedef could not make the test locales";
            continue;
        }
        SCOPED_TRACE(c.locale);
        ChildRun run = runLocale(c);
        std::string dir = std::string("/usr/lib/X11/") + c.component + "app-defaults/";
        // The file is tried for the subsystem and again for the title: it does not exist.
        EXPECT_EQ(run.output, "1 QEL_HELP_REQUEST\n1 QEL_HELP_REQUEST\n" + dir + "demo\n" + dir + "demo\n" + dir +
                                  "other\n" + dir + "other\n");
    }
}

TEST_F(HelpClient, LocaleNamedPosixIsNotC) {
    ChildRun probe = runInChild([] { report(setlocale(LC_CTYPE, "POSIX")); });
    if (probe.output != "POSIX\n")
        GTEST_SKIP() << "this C library reports the POSIX locale as \""
                     << probe.output.substr(0, probe.output.size() - 1) << "\": no locale is named POSIX here";
    ChildRun run = runLocale({"POSIX", "QEL_HELP_SERVER_POSIX", "POSIX/"});
    EXPECT_EQ(run.output.substr(0, 36), "1 QEL_HELP_REQUEST\n1 QEL_HELP_REQUEST\n");
}

TEST_F(HelpClient, TitleAndSubsystemFromDisplayDefaultsThenFile) {
    const std::string file = "/usr/lib/X11/app-defaults/demo";
    const std::string longTitle(200, 't');
    // 126 ASCII bytes, then a two-byte character that would end at byte 128.
    const std::string utf8Title = std::string(126, 'u') + "\xc3\xa9" + "tail";
    struct Case {
        const char* name;
        std::string displayDefaults;
        std::string fileText;
        const char* client;
        std::string title, subsys;
        int opened;
    };
    const Case cases[] = {
        {"both from the display", "demo.helpTitle: Display Title\ndemo.helpSubSys: dsub\n",
         "*helpTitle: File Title\n*helpSubSys: fsub\n", "demo", "Display Title", "dsub", 0},
        {"subsystem from the file", "demo.helpTitle: Display Title\n", "*helpTitle: File Title\n*helpSubSys: fsub\n",
         "demo", "Display Title", "fsub", 1},
        {"both from the file", "", "*helpTitle: File Title\n*helpSubSys: fsub\n", "demo", "File Title", "fsub", 1},
        {"nowhere", "", "", "demo", "demo", "", 2},
        {"value cut to the field", "demo.helpTitle: " + longTitle + "\n", "", "demo", longTitle.substr(0, 127), "", 1},
        {"cut before a character", "demo.helpTitle: " + utf8Title + "\n", "", "demo", std::string(126, 'u'), "", 1},
        {"long client name as title", "", "", nullptr, std::string(127, 'c'), "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setDisplayDefaults(c.displayDefaults);
        unlink(file.c_str());
        if (!c.fileText.empty()) writeFile(file, c.fileText);
        std::string client = c.client ? c.client : std::string(300, 'c');
        ChildRun run = runInChild([&] {
            Display* d = XOpenDisplay(nullptr);
            TestServer server("QEL_HELP_SERVER");
            report(std::to_string(QelHelpInit(d, client.c_str(), nullptr)));
            QelHelpMsg("k", "b", "u");
            report(server.request());
            report(std::to_string(openedFiles.size()));
        });
        EXPECT_EQ(run.output, "1\n" + text(client, "view", "b", "k", ".", "u", c.title, c.subsys) + "\n" +
                                  std::to_string(c.opened) + "\n");
    }
}

TEST_F(HelpClient, SecondClientKeepsTheFirstFileAndTheLocale) {
    setDisplayDefaults("other.helpTitle: Other Title\n");
    writeFile("/usr/lib/X11/app-defaults/demo", "*helpTitle: Demo Title\n*helpSubSys: demosub\n");
    writeFile("/usr/lib/X11/app-defaults/other", "*helpSubSys: othersub\n");
    ChildRun run = runInChild([&] {
        Display* d = XOpenDisplay(nullptr);
        TestServer server("QEL_HELP_SERVER");
        QelHelpInit(d, "demo", ",");
        QelHelpMsg("k", "b", nullptr);
        report(server.request());
        QelHelpInit(d, nullptr, nullptr);  // no name: the first one stays
        QelHelpMsg("k", "b", nullptr);
        report(server.request());
        QelHelpInit(XOpenDisplay(nullptr), "other", ":");  // another connection, same atoms
        QelHelpMsg("k", "b", nullptr);
        report(server.request());
        report(std::to_string(openedFiles.size()));
    });
    EXPECT_EQ(run.output, text("demo", "view", "b", "k", ",", "", "Demo Title", "demosub") + "\n" +
                              text("demo", "view", "b", "k", ".", "", "Demo Title", "demosub") + "\n" +
                              text("other", "view", "b", "k", ":", "", "Other Title", "demosub") + "\n1\n");
}

TEST_F(HelpClient, RequestWithoutAnyClientName) {
    ChildRun run = runInChild([&] {
        Display* d = XOpenDisplay(nullptr);
        TestServer server("QEL_HELP_SERVER");
        QelHelpInit(d, nullptr, nullptr);
        report(std::to_string(QelHelpMsg("k", "b", nullptr)));
        report(server.request());
        QelHelpInit(nullptr, "demo", nullptr);  // no display: as before any set-up
        report(std::to_string(QelHelpMsg("k", "b", nullptr)));
    });
    EXPECT_EQ(run.output, "1\n" + text("", "view", "b", "k", ".", "", "", "") + "\n0\n");
}

TEST_F(HelpClient, MissingServerProgramShowsTheNotice) {
    struct Case {
        const char* locale;
        const char* noticeFile;
        std::vector<std::string> args;
    };
    const std::vector<std::string> builtIn = {"-t",      "QelHelp server program (" + serverPath + ") not found.",
                                              "-t",      "Please install scrivel.sw.qelhelp and try again.",
                                              "-B",      "Ok",
                                              "-header", "Help Error",
                                              "-icon",   "warning"};
    const Case cases[] = {
        {"C", nullptr, builtIn},
        {"C",
         "/usr/lib/X11/app-defaults/Tablinum",
         {"-B", "Ok", "-header", "Help Error", "-file", "/usr/lib/X11/app-defaults/Tablinum", "-icon", "warning"}},
        {"de",
         "/usr/lib/X11/de/app-defaults/Tablinum",
         {"-B", "Ok", "-header", "Help Error", "-file", "/usr/lib/X11/de/app-defaults/Tablinum", "-icon", "warning"}},
        // A locale name with a blank: the path still reaches the tool as one argument.
        {"de x",
         "/usr/lib/X11/de x/app-defaults/Tablinum",
         {"-B", "Ok", "-header", "Help Error", "-file", "/usr/lib/X11/de x/app-defaults/Tablinum", "-icon", "warning"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.noticeFile ? c.noticeFile : "built-in text");
        if (std::string(c.locale).compare(0, 1, "C") != 0 && !haveLocales) {
            ADD_FAILURE() << "localedef could not make the test locales";
            continue;
        }
        unlink(tellboxRecord.c_str());
        system("rm -rf /usr/lib/X11/app-defaults/Tablinum /usr/lib/X11/de '/usr/lib/X11/de x'");
        if (c.noticeFile) {
            std::string dir = std::string(c.noticeFile).substr(0, std::string(c.noticeFile).rfind('/'));
            system(("mkdir -p '" + dir + "'").c_str());
            writeFile(c.noticeFile, "No help server here.\n");
        }
        ChildRun run = runInChild([&] {
            setenv("LOCPATH", localeDir.c_str(), 1);
            setlocale(LC_CTYPE, c.locale);
            QelHelpInit(XOpenDisplay(nullptr), "demo", nullptr);
            report(outcome(QelHelpMsg("k", "b", nullptr)));
        });
        EXPECT_EQ(run.output, "1 1 0\n");
        std::string expected;
        for (const std::string& a : c.args) expected += a + "\n";
        EXPECT_EQ(waitForRecord(tellboxRecord, holdsEnd), expected + "--end--\n");
    }
}

// What the process and every process it started write on standard error
// while body runs, read until the last of them has closed it (bounded, 5 s).
std::string standardErrorOf(const std::function<void()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    int saved = dup(2);
    dup2(fds[1], 2);
    close(fds[1]);
    body();
    dup2(saved, 2);
    close(saved);
    std::string text;
    char buf[256];
    struct pollfd p = {fds[0], POLLIN, 0};
    while (poll(&p, 1, 5000) > 0) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, n);
    }
    close(fds[0]);
    return text;
}

TEST_F(HelpClient, MissingDialogToolIsQuiet) {
    // No server program and no dialog tool to show the notice with: the
    // request still counts as answered, and the host's standard error gets
    // nothing (no shell saying the tool is not found).
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"absent", [] {}},
        {"a directory", [] { mkdir(tellboxPath.c_str(), 0755); }},
        {"not executable",
         [] {
             writeFile(tellboxPath, "#!/bin/sh\n");
             chmod(tellboxPath.c_str(), 0644);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        system(("rm -rf '" + tellboxPath + "'").c_str());
        c.make();
        ChildRun run = runInChild([] {
            QelHelpInit(XOpenDisplay(nullptr), "demo", nullptr);
            std::string said = standardErrorOf([] { report(outcome(QelHelpMsg("k", "b", nullptr))); });
            report("stderr: " + said);
        });
        EXPECT_EQ(run.output, "1 1 0\nstderr: \n");
    }
    system(("rm -rf '" + tellboxPath + "'").c_str());
}

// Waits until the server program has recorded that many lines (the stand-in
// server: requests; a scripted one: its starts).
std::string waitForRequests(size_t lines) {
    return waitForRecord(serverRecord, [lines](const std::string& s) {
        return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')) >= lines;
    });
}

TEST_F(HelpClient, ServerThatNeverTurnsUp) {
    writeFile(serverPath, "#!/bin/sh\necho started >> " + serverRecord + "\n");
    chmod(serverPath.c_str(), 0755);
    ChildRun run = runInChild([] {
        QelHelpInit(XOpenDisplay(nullptr), "demo", nullptr);
        for (int i = 0; i < 2; i++) {
            lookupCount = napCount = 0;
            report(outcome(QelHelpMsg("k", "b", nullptr)));
        }
    });
    EXPECT_EQ(run.output, "0 61 61\n0 61 61\n");
    // The server program runs detached: it may record after the requests end.
    EXPECT_EQ(waitForRequests(2), "started\nstarted\n");
    EXPECT_EQ(readFile(tellboxRecord), "");
}

// "result started-in-time": the request went through after at least one nap
// and one lookup more than naps (the first lookup comes before any nap).
std::string startedOutcome(int result) {
    bool inTime = napCount >= 1 && napCount < 61 && lookupCount == napCount + 1;
    return std::to_string(result) +
           (inTime ? " in time" : " lookups " + std::to_string(lookupCount) + " naps " + std::to_string(napCount));
}

TEST_F(HelpClient, ServerStartedOnDemand) {
    install("QELHELP_STANDIN", serverPath);
    setenv("QELHELP_SELECTION", "QEL_HELP_SERVER", 1);  // the client runs under "C"
    ChildRun run = runInChild([] {
        // The start does not wait for the server program: naps that take
        // time give it the time to take the selection.
        napMicros = 100000;
        QelHelpInit(XOpenDisplay(nullptr), "demo", nullptr);
        report(startedOutcome(QelHelpIndexMsg("k", "b")));
        // One property carries the requests: let the server read the first
        // before the second replaces it.
        waitForRequests(1);
        lookupCount = napCount = 0;
        report(outcome(QelHelpMsg("k2", "b2", "u")));
    });
    EXPECT_EQ(run.output, "1 in time\n1 1 0\n");
    EXPECT_EQ(waitForRequests(2), text("demo", "list", "b", "k", ".", "", "demo", "").substr(23) + "\n" +
                                      text("demo", "view", "b2", "k2", ".", "u", "demo", "").substr(23) + "\n");
    // The stand-in server goes away with its selection.
    ChildRun stop = runInChild([] { TestServer takeover("QEL_HELP_SERVER"); });
    EXPECT_EQ(stop.status, 0);
}

TEST_F(HelpClient, ServerProgramOutcomesThatStillCountAsStarted) {
    // The caller never waits for the server program: one that fails, or one
    // that stays in the foreground, holds it no longer than the naps.
    struct Case {
        const char* name;
        std::string tail;
    };
    const std::string pidFile = recordDir + "/drovel-qelhelp-pid";
    const Case cases[] = {{"exits with status 3", "exit 3"},
                          {"stays in the foreground", "echo $$ > " + pidFile + "; exec sleep 60"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(serverRecord.c_str());
        unlink(tellboxRecord.c_str());
        writeFile(serverPath, "#!/bin/sh\necho started >> " + serverRecord + "\n" + c.tail + "\n");
        chmod(serverPath.c_str(), 0755);
        time_t before = time(nullptr);
        ChildRun run = runInChild([] {
            QelHelpInit(XOpenDisplay(nullptr), "demo", nullptr);
            report(outcome(QelHelpMsg("k", "b", nullptr)));
            // The process between the caller and the shell was reaped: the
            // caller has no child of the library's left.
            report(waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD ? "no child left" : "a child left");
        });
        EXPECT_LT(time(nullptr) - before, 20) << "the request waited for the server program";
        EXPECT_EQ(run.output, "0 61 61\nno child left\n");
        EXPECT_EQ(waitForRecord(serverRecord, [](const std::string& s) { return !s.empty(); }), "started\n");
        EXPECT_EQ(readFile(tellboxRecord), "") << "no notice";
    }
    // End the server program that stayed, by the pid it wrote.
    std::string pid = waitForRecord(pidFile, holdsLine);
    ASSERT_FALSE(pid.empty()) << "the server program that stays wrote no pid";
    kill(std::stoi(pid), SIGTERM);
    unlink(pidFile.c_str());
}

TEST_F(HelpClient, ShellThatCannotBeStarted) {
    // Where /bin/sh cannot be executed (here: an empty /usr/bin in the
    // child's own mount namespace) the server program cannot start: no nap
    // is spent waiting for it.
    writeFile(serverPath, "#!/bin/sh\nexit 0\n");
    chmod(serverPath.c_str(), 0755);
    ChildRun run = runInChild([] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("drovel-empty", "/usr/bin", "tmpfs", 0, nullptr) != 0) {
            report("no private mount namespace");
            return;
        }
        QelHelpInit(XOpenDisplay(nullptr), "demo", nullptr);
        report(outcome(QelHelpMsg("k", "b", nullptr)));
    });
    if (run.output == "no private mount namespace\n") GTEST_SKIP() << "cannot hide /bin/sh here";
    EXPECT_EQ(run.output, "1 1 0\n") << "the start failed at once: a notice, no nap";
}

TEST_F(HelpClient, HostAtItsProcessLimit) {
    // Where no process can be made for the server program, at the first
    // fork or at the second (the shell's own), the start has failed: no
    // nap is spent waiting for a server that never ran. The limit bites in
    // a user namespace of the child's own, as an unprivileged uid there
    // (root is not held to it), counting only the child's processes.
    writeFile(serverPath, "#!/bin/sh\necho started >> " + serverRecord + "\n");
    chmod(serverPath.c_str(), 0755);
    for (rlim_t limit : {1, 2}) {
        SCOPED_TRACE(limit == 1 ? "the first fork fails" : "the second fork fails");
        ChildRun run = runInChild([limit] {
            Display* d = XOpenDisplay(nullptr);
            if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
                // Root of a user namespace that maps one uid: that uid is held to the limit already.
            }
            if (unshare(CLONE_NEWUSER) != 0) {
                report(std::string("no user namespace: ") + strerror(errno));
                return;
            }
            struct rlimit r;
            getrlimit(RLIMIT_NPROC, &r);
            r.rlim_cur = 1;
            setrlimit(RLIMIT_NPROC, &r);
            pid_t probe = fork();
            if (probe == 0) _exit(0);
            if (probe > 0) {
                waitpid(probe, nullptr, 0);
                report("the process limit does not bite here");
                return;
            }
            r.rlim_cur = limit;
            setrlimit(RLIMIT_NPROC, &r);
            QelHelpInit(d, "demo", nullptr);
            report(outcome(QelHelpMsg("k", "b", nullptr)));
        });
        if (run.output.compare(0, 3, "no ") == 0 || run.output.compare(0, 4, "the ") == 0) GTEST_SKIP() << run.output;
        EXPECT_EQ(run.output, "1 1 0\n") << "a failed start: the notice, no nap";
        EXPECT_EQ(readFile(serverRecord), "") << "the server program never ran";
    }
}

TEST_F(HelpClient, HostThatIgnoresChildren) {
    install("QELHELP_STANDIN", serverPath);
    setenv("QELHELP_SELECTION", "QEL_HELP_SERVER", 1);
    ChildRun run = runInChild([] {
        signal(SIGCHLD, SIG_IGN);  // as many servers and some toolkits do
        napMicros = 100000;
        QelHelpInit(XOpenDisplay(nullptr), "demo", nullptr);
        report(startedOutcome(QelHelpMsg("k", "b", nullptr)));
        struct sigaction now;
        sigaction(SIGCHLD, nullptr, &now);
        report(now.sa_handler == SIG_IGN ? "still ignored" : "changed");
    });
    EXPECT_EQ(run.output, "1 in time\nstill ignored\n");
    EXPECT_EQ(waitForRequests(1), text("demo", "view", "b", "k", ".", "", "demo", "").substr(23) + "\n");
    EXPECT_EQ(readFile(tellboxRecord), "") << "no false notice";
    ChildRun stop = runInChild([] { TestServer takeover("QEL_HELP_SERVER"); });
    EXPECT_EQ(stop.status, 0);
}

TEST_F(HelpClient, SecondDisplay) {
    const char* displays = getenv("DROVEL_TEST_DISPLAYS");
    std::string second = displays && strchr(displays, ' ') ? strchr(displays, ' ') + 1 : "";
    if (second.empty()) GTEST_SKIP() << "needs a second X server (tests/xvfb.py --displays 2)";
    ChildRun run = runInChild([&] {
        Display* a = XOpenDisplay(nullptr);
        // Atoms of A that B has never heard of: A's numbers are no atoms on B.
        for (int i = 0; i < 200; i++) XInternAtom(a, ("DROVEL_TEST_ATOM_" + std::to_string(i)).c_str(), False);
        TestServer onA("QEL_HELP_SERVER");
        QelHelpInit(a, "demo", nullptr);
        report(delivered(QelHelpMsg("k", "b", nullptr), onA));
        Display* b = XOpenDisplay(second.c_str());
        TestServer onB("QEL_HELP_SERVER", second.c_str());
        QelHelpInit(b, "demo", nullptr);
        report(delivered(QelHelpMsg("k", "b", nullptr), onB));
    });
    EXPECT_EQ(run.status, 0) << "the application ended";
    EXPECT_EQ(run.output, "1 QEL_HELP_REQUEST\n1 QEL_HELP_REQUEST\n");
}

namespace {
int applicationErrors = 0;
int applicationHandler(Display*, XErrorEvent*) {
    applicationErrors++;
    return 0;
}
}  // namespace

TEST_F(HelpClient, OwnerGoneBeforeTheWrite) {
    ChildRun run = runInChild([] {
        Display* d = XOpenDisplay(nullptr);
        XSetErrorHandler(applicationHandler);
        TestServer* server = new TestServer("QEL_HELP_SERVER");
        QelHelpInit(d, "demo", nullptr);
        afterLookup = [&] {
            afterLookup = nullptr;
            XDestroyWindow(server->display, server->window);
            XSync(server->display, False);
        };
        report(std::to_string(QelHelpMsg("k", "b", nullptr)));
        report(std::to_string(applicationErrors));
        report(XSetErrorHandler(nullptr) == applicationHandler ? "handler restored" : "handler lost");
        // A request that goes through afterwards is written normally.
        TestServer again("QEL_HELP_SERVER");
        XSetErrorHandler(applicationHandler);
        report(delivered(QelHelpMsg("k", "b", nullptr), again));
    });
    EXPECT_EQ(run.output, "0\n0\nhandler restored\n1 QEL_HELP_REQUEST\n");
}

TEST(HelpLibrary, ExportsExactlyTheThreeEntryPoints) {
    const char* lib = getenv("QELHELP_LIBRARY");
    ASSERT_TRUE(lib);
    FILE* p = popen(("nm -D --defined-only '" + std::string(lib) + "' | awk '{print $3}' | sort").c_str(), "r");
    std::string symbols;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) symbols += buf;
    pclose(p);
    EXPECT_EQ(symbols, "QelHelpIndexMsg\nQelHelpInit\nQelHelpMsg\n");
}
