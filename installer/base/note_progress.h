#ifndef DROVEL_NOTE_PROGRESS_H
#define DROVEL_NOTE_PROGRESS_H

// How far the work behind the busy note is, shown with a Cancel button by
// the child process that does the work; used only in that child.
class NoteProgress {
public:
    virtual ~NoteProgress() = default;
    // First: Cancel then calls cancel(context), at most once, on any thread.
    virtual void start(void (*cancel)(void*), void* context) = 0;
    // The work has come to fraction (0 to 1); cheap.
    virtual void show(double fraction) = 0;
    // The work is over: Cancel is no longer offered.
    virtual void finish() = 0;
};

#endif
