// The progress of the work behind the busy note, as the low rooms (the
// feeder, the watched copy) report it; the dialogs carry it out.
#ifndef DROVEL_NOTE_PROGRESS_H
#define DROVEL_NOTE_PROGRESS_H

// How far the work behind the busy note is, shown in the note with a
// Cancel button by the child process that does the work (the installer
// processes no window events meanwhile). Used only in that child.
class NoteProgress {
public:
    virtual ~NoteProgress() = default;
    // First, in the child: from now on cancel(context) is called, at most
    // once, when the user presses Cancel, on the thread that calls show or
    // on another one.
    virtual void start(void (*cancel)(void*), void* context) = 0;
    // The work has come to fraction (0 to 1); cheap enough for every piece.
    virtual void show(double fraction) = 0;
    // The work is over: Cancel is no longer offered.
    virtual void finish() = 0;
};

#endif
