// Stand-in for the platform's installation tool, installed at
// /usr/sbin/Instarra by the tests and the demo.
//
// It installs nothing. When INSTARRA_RECORD names a file, it appends one
// line per argument to it (the argument, then a newline; a line "--end--"
// closes the call), and a line "cwd=DIR" first; after the arguments, a line
// "staging=MODE UID" with the octal mode and the owner of the directory
// given after -f, and, when INSTARRA_TRANSCRIPT names the framework's
// transcript, a line "events=E1,E2,..." with the events written to it by the
// time the tool started, and, when INSTARRA_SHOW_ENV names variables
// (comma-separated), a line "env=NAME=VALUE;..." with those of them that it
// got. INSTARRA_SLEEP_MS makes it take that long; INSTARRA_REMOVE=1 makes it
// remove the directory given after -f (with rm -rf), as a tool might;
// INSTARRA_LINK=PATH makes a symbolic link at PATH to that directory;
// INSTARRA_EXIT=N makes it exit with status N (a failed installation).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

namespace {

// The "event" values of a JSON transcript, in order, comma-separated.
std::string events(const char* path) {
    std::ifstream in(path);
    std::string all, line;
    while (std::getline(in, line)) {
        size_t at = line.find("\"event\":\"");
        if (at == std::string::npos) continue;
        at += 9;
        all += (all.empty() ? "" : ",") + line.substr(at, line.find('"', at) - at);
    }
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    const char* staging = argc > 2 && strcmp(argv[1], "-f") == 0 ? argv[2] : nullptr;
    if (const char* record = getenv("INSTARRA_RECORD")) {
        if (FILE* f = fopen(record, "a")) {
            char cwd[4096];
            fprintf(f, "cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
            for (int i = 1; i < argc; i++) fprintf(f, "%s\n", argv[i]);
            struct stat st;
            if (staging && stat(staging, &st) == 0)
                fprintf(f, "staging=%04o %d\n", static_cast<unsigned>(st.st_mode & 07777), static_cast<int>(st.st_uid));
            if (const char* transcript = getenv("INSTARRA_TRANSCRIPT"))
                fprintf(f, "events=%s\n", events(transcript).c_str());
            if (const char* names = getenv("INSTARRA_SHOW_ENV")) {
                std::string seen, list = std::string(names) + ",";
                for (size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos; at = comma + 1) {
                    std::string name = list.substr(at, comma - at);
                    if (const char* value = name.empty() ? nullptr : getenv(name.c_str()))
                        seen += (seen.empty() ? "" : ";") + name + "=" + value;
                }
                fprintf(f, "env=%s\n", seen.c_str());
            }
            fputs("--end--\n", f);
            fclose(f);
        }
    }
    if (const char* ms = getenv("INSTARRA_SLEEP_MS")) {
        long n = atol(ms);
        struct timespec t = {n / 1000, (n % 1000) * 1000000L};
        nanosleep(&t, nullptr);
    }
    if (const char* link = getenv("INSTARRA_LINK")) {
        if (staging && symlink(staging, link) != 0) return 1;
    }
    if (staging && getenv("INSTARRA_REMOVE")) {
        std::string line = "rm -rf '" + std::string(staging) + "'";  // the tests' staging paths hold no quote
        if (system(line.c_str()) != 0) return 1;
    }
    if (const char* status = getenv("INSTARRA_EXIT")) return atoi(status);
    return 0;
}
