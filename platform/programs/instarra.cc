// Stand-in for the platform's installation tool, installed at
// /usr/sbin/Instarra by the tests and the demo.
//
// It installs nothing. When INSTARRA_RECORD names a file, it appends one
// line per argument to it (the argument, then a newline; a line "--end--"
// closes the call), and a line "cwd=DIR" first. INSTARRA_EXIT sets its exit
// status (default 0); INSTARRA_SLEEP_MS makes it take that long.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
    if (const char* record = getenv("INSTARRA_RECORD")) {
        if (FILE* f = fopen(record, "a")) {
            char cwd[4096];
            fprintf(f, "cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
            for (int i = 1; i < argc; i++) fprintf(f, "%s\n", argv[i]);
            fputs("--end--\n", f);
            fclose(f);
        }
    }
    if (const char* ms = getenv("INSTARRA_SLEEP_MS")) {
        long n = atol(ms);
        struct timespec t = {n / 1000, (n % 1000) * 1000000L};
        nanosleep(&t, nullptr);
    }
    const char* status = getenv("INSTARRA_EXIT");
    return status ? atoi(status) : 0;
}
