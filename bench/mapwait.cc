// Starts a program and reports, on one line, the seconds from its start to
// the first window mapped on the display ($DISPLAY), its peak resident
// memory in KiB at that moment, and its proportional set size then (shared
// pages divided among the processes that map them; it is killed then).
//
//   mapwait PROGRAM [ARG...]   ->   "SECONDS MAXRSS_KIB PSS_KIB"
//
// Status 1 when the program ends before it maps a window.
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

// The Pss line of /proc/PID/smaps_rollup, in KiB; -1 when it cannot be read.
static long pssKib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string key; in >> key;) {
        long value;
        if (key == "Pss:" && in >> value) return value;
    }
    return -1;
}

static double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: mapwait PROGRAM [ARG...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    double start = now();
    pid_t pid = fork();
    if (pid == 0) {
        close(ConnectionNumber(display));
        execv(argv[1], argv + 1);
        _exit(127);
    }
    // Waits for the map, and for the program's end meanwhile: one that ends
    // before it maps a window is said, not waited for.
    for (bool seen = false; !seen;) {
        while (!seen && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            seen = event.type == MapNotify;
        }
        if (seen) break;
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            fprintf(stderr, "mapwait: %s ended before it mapped a window\n", argv[1]);
            return 1;
        }
        pollfd x = {ConnectionNumber(display), POLLIN, 0};
        poll(&x, 1, 100);
    }
    double mapped = now() - start;
    long pss = pssKib(pid);
    kill(pid, SIGKILL);
    int status;
    rusage usage;
    wait4(pid, &status, 0, &usage);
    printf("%.6f %ld %ld\n", mapped, usage.ru_maxrss, pss);
    return 0;
}
