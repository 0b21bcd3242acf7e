// Stand-in for the platform's dialog tool, installed at
// /usr/bin/X11/tellbox by tests and demos. It shows nothing: it appends its
// arguments, one per line, and a line "--end--" to the file named by
// TELLBOX_RECORD, and exits 0.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const char* path = getenv("TELLBOX_RECORD");
    if (!path) return 0;
    FILE* f = fopen(path, "a");
    if (!f) return 1;
    for (int i = 1; i < argc; i++) fprintf(f, "%s\n", argv[i]);
    fputs("--end--\n", f);
    fclose(f);
    return 0;
}
