#include "platform/tev/motif_progress.h"

#include <X11/Xft/Xft.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <libintl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <new>

#include "platform/tev/motif_time_left.h"
#include "platform/tev/tev_clock.h"

namespace {

const int redrawMs = 100;
// How long the work's end waits for the last picture: a display that is
// slower than that, or does not answer, is left as it is.
const int lastPictureMs = 500;
// The note's own texts, in the application's text domain.
const char* cancelLabel() { return gettext("Cancel"); }
const char* cancellingText() { return gettext("Cancelling ... please wait"); }

int drawingOver = -1;  // written to by the I/O error handler: the thread draws no more

// The note's text font on the child's connection: the Xft font the note's
// texts use, or a core font (the note's, else "fixed").
class Face {
public:
    void open(Display* display, const ProgressPlace& place) {
        display_ = display;
        if (place.xftFont && !place.font.empty())
            xft_ = XftFontOpenName(display, DefaultScreen(display), place.font.c_str());
        if (xft_) {
            XColor c;
            c.pixel = place.foreground;
            Colormap map = DefaultColormap(display, DefaultScreen(display));
            XQueryColor(display, map, &c);
            XRenderColor rc = {c.red, c.green, c.blue, 0xffff};
            if (!XftColorAllocValue(display, DefaultVisual(display, DefaultScreen(display)), map, &rc, &color_)) {
                XftFontClose(display, xft_);
                xft_ = nullptr;
            }
        }
        if (!xft_ && !place.xftFont && !place.font.empty()) core_ = XLoadQueryFont(display, place.font.c_str());
        if (!xft_ && !core_) core_ = XLoadQueryFont(display, "fixed");
    }

    void close() {
        if (xft_) {
            Colormap map = DefaultColormap(display_, DefaultScreen(display_));
            XftColorFree(display_, DefaultVisual(display_, DefaultScreen(display_)), map, &color_);
            XftFontClose(display_, xft_);
        }
        if (core_) XFreeFont(display_, core_);
        xft_ = nullptr;
        core_ = nullptr;
    }

    int ascent() const { return xft_ ? xft_->ascent : core_ ? core_->ascent : 10; }
    int descent() const { return xft_ ? xft_->descent : core_ ? core_->descent : 3; }

    int width(const std::string& text) const {
        if (xft_) {
            XGlyphInfo extents;
            XftTextExtentsUtf8(display_, xft_, reinterpret_cast<const FcChar8*>(text.data()),
                               static_cast<int>(text.size()), &extents);
            return extents.xOff;
        }
        return core_ ? XTextWidth(core_, text.data(), static_cast<int>(text.size())) : 0;
    }

    // text with its baseline at y, in the foreground (which gc draws in for
    // a core font).
    void draw(Drawable d, GC gc, int x, int y, const std::string& text) {
        if (xft_) {
            int screen = DefaultScreen(display_);
            XftDraw* draw =
                XftDrawCreate(display_, d, DefaultVisual(display_, screen), DefaultColormap(display_, screen));
            if (!draw) return;
            XftDrawStringUtf8(draw, &color_, xft_, x, y, reinterpret_cast<const FcChar8*>(text.data()),
                              static_cast<int>(text.size()));
            XftDrawDestroy(draw);
        } else if (core_) {
            XSetFont(display_, gc, core_->fid);
            XDrawString(display_, d, gc, x, y, text.data(), static_cast<int>(text.size()));
        }
    }

private:
    Display* display_ = nullptr;
    XftFont* xft_ = nullptr;
    XFontStruct* core_ = nullptr;
    XftColor color_;
};

// Whether window is shell or inside it.
bool within(Display* display, Window window, Window shell) {
    while (window != None && window != PointerRoot) {
        if (window == shell) return true;
        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        if (parent == root) return false;
        window = parent;
    }
    return false;
}

// The picture of the progress, drawn on a thread of its own. The reporter
// hands it over to the thread: where the work's end cannot wait for the
// thread, the two are left to the child's end.
class Drawing {
public:
    explicit Drawing(const ProgressPlace& place) : place_(place) {}

    ~Drawing() {
        for (int fd : {wake_[0], wake_[1], over_[0], over_[1]})
            if (fd >= 0) close(fd);
    }

    // Starts the thread; false where it cannot be had.
    bool start(void (*cancel)(void*), void* context) {
        cancel_ = cancel;
        context_ = context;
        startedAt_ = monotonicSeconds();
        pthread_t thread;
        if (pipe(wake_) != 0 || pipe(over_) != 0 || pthread_create(&thread, nullptr, runThread, this) != 0)
            return false;
        pthread_detach(thread);
        return true;
    }

    void show(double fraction) {
        if (fraction > fraction_.load(std::memory_order_relaxed)) fraction_.store(fraction, std::memory_order_relaxed);
    }

    // Whether the thread has ended (true) or is left as it is (false): it
    // has no connection yet (still opening a display that does not answer),
    // has lost it, or has not left its last picture within lastPictureMs.
    bool finish() {
        finished_ = true;
        char c = 0;
        if (write(wake_[1], &c, 1) < 0) {}  // the thread looks at finished_ within a redraw anyway
        if (!connected_) return false;
        pollfd over = {over_[0], POLLIN, 0};
        return poll(&over, 1, lastPictureMs) > 0 && read(over_[0], &c, 1) == 1 && c == 0;
    }

private:
    static void* runThread(void* drawing) {
        static_cast<Drawing*>(drawing)->run();
        return nullptr;
    }

    // The thread: everything Xlib in the child happens here.
    void run() {
        display_ = XOpenDisplay(place_.display.c_str());
        if (!display_) return;
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // a note gone: nothing more to draw
        // A display gone: this thread says so and waits for the child's end
        // (Xlib would end the process when the handler returns).
        drawingOver = over_[1];
        XSetIOErrorHandler([](Display*) -> int {
            char c = 1;
            if (write(drawingOver, &c, 1) < 0) {}
            for (;;) pause();
        });
        connected_ = true;
        build();
        double drawnAt = 0;
        double drawn = -1;
        bool pressing = false;
        while (!finished_) {
            pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (!XPending(display_)) poll(fds, 2, redrawMs);
            while (XPending(display_)) {
                XEvent e;
                XNextEvent(display_, &e);
                if (e.type == Expose && e.xexpose.count == 0) drawn = -1;
                if (e.type == FocusIn && e.xfocus.window == place_.shell) takeFocus();
                if (e.type == ButtonPress && e.xbutton.window == button_ && e.xbutton.button == Button1)
                    pressing = true;
                if (e.type == ButtonRelease && pressing) {
                    pressing = false;
                    if (e.xbutton.window == button_ && e.xbutton.x >= 0 && e.xbutton.y >= 0 &&
                        e.xbutton.x < static_cast<int>(buttonWidth_) && e.xbutton.y < static_cast<int>(buttonHeight_))
                        pressCancel();
                }
                if (e.type == KeyPress && XLookupKeysym(&e.xkey, 0) == XK_Escape) pressCancel();
            }
            double f = fraction_.load(std::memory_order_relaxed);
            double t = monotonicSeconds();
            if (drawn < 0 || (f != drawn && t - drawnAt >= redrawMs / 1000.0)) {
                draw(f, t - startedAt_, pressing);
                drawn = f;
                drawnAt = t;
            }
        }
        leaveDrawn();
        face_.close();
        XCloseDisplay(display_);
        char c = 0;
        if (write(over_[1], &c, 1) < 0) {}
    }

    int px(double n) const { return static_cast<int>(n * place_.scale + 0.5); }

    void build() {
        face_.open(display_, place_);
        XWindowAttributes area;
        if (XGetWindowAttributes(display_, place_.area, &area) && area.width > 0 && area.height > 0) {
            place_.width = static_cast<unsigned int>(area.width);  // the box may have widened it
            place_.height = static_cast<unsigned int>(area.height);
        }
        XSetWindowAttributes a;
        a.background_pixel = place_.background;
        a.event_mask = ExposureMask | KeyPressMask;
        window_ = XCreateWindow(display_, place_.area, 0, 0, place_.width, place_.height, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
        int textWidth = face_.width(cancelLabel());
        int lineHeight = face_.ascent() + face_.descent();
        buttonWidth_ = static_cast<unsigned int>(textWidth + px(24));
        buttonHeight_ = static_cast<unsigned int>(lineHeight + px(12));
        a.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask;
        int bx = static_cast<int>(place_.width) - static_cast<int>(buttonWidth_) - px(4);
        button_ = XCreateWindow(display_, window_, bx, px(2), buttonWidth_, buttonHeight_, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        XColor fill, exact;
        Colormap map = DefaultColormap(display_, DefaultScreen(display_));
        fillPixel_ = XAllocNamedColor(display_, map, "#3d6ea8", &fill, &exact) ? fill.pixel : place_.foreground;
        XSelectInput(display_, place_.shell, FocusChangeMask);
        noteText_ = XInternAtom(display_, noteTextProperty, False);
        utf8String_ = XInternAtom(display_, "UTF8_STRING", False);
        XStoreName(display_, button_, "Cancel");  // for the tests that press it
        XMapWindow(display_, button_);
        XMapWindow(display_, window_);
        Window focus;
        int revert;
        XGetInputFocus(display_, &focus, &revert);
        if (focus == PointerRoot || focus == None || within(display_, focus, place_.shell)) takeFocus();
        XFlush(display_);
    }

    void takeFocus() {
        XSync(display_, False);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XFlush(display_);
    }

    void pressCancel() {
        if (finished_ || pressed_) return;
        pressed_ = true;
        std::string before = noteText();
        showCancelling();
        cancel_(context_);  // ends the work; where it is too late, nothing
        showAgain(before);
    }

    std::string noteText() {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(display_, place_.shell, noteText_, 0, 1 << 16, False, utf8String_, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 8)
            text.assign(reinterpret_cast<char*>(data), count);
        if (data) XFree(data);
        return text;
    }

    void setNoteText(const std::string& text) {
        XChangeProperty(display_, place_.shell, noteText_, utf8String_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    }

    // The Cancel's text in the message's place, the area empty.
    void showCancelling() {
        XUnmapWindow(display_, window_);
        XSetWindowBackground(display_, place_.area, place_.background);
        XClearWindow(display_, place_.area);
        XWindowAttributes box;
        if (place_.box != None && XGetWindowAttributes(display_, place_.box, &box)) {
            unsigned int w = static_cast<unsigned int>(box.width), h = static_cast<unsigned int>(box.height);
            Pixmap picture = XCreatePixmap(display_, place_.box, w, h, static_cast<unsigned int>(box.depth));
            Drawable from = place_.boxPicture != None ? place_.boxPicture : place_.box;
            XCopyArea(display_, from, picture, gc_, 0, 0, w, h, 0, 0);
            XSetForeground(display_, gc_, place_.background);
            XFillRectangle(display_, picture, gc_, place_.messageX, place_.messageY, place_.messageWidth,
                           place_.messageHeight);
            XSetForeground(display_, gc_, place_.foreground);
            int top = (static_cast<int>(place_.messageHeight) - face_.ascent() - face_.descent()) / 2;
            face_.draw(picture, gc_, place_.messageX + place_.textX, place_.messageY + top + face_.ascent(),
                       cancellingText());
            XSetWindowBackgroundPixmap(display_, place_.box, picture);
            XFreePixmap(display_, picture);  // the background keeps it
            XClearWindow(display_, place_.box);
        }
        setNoteText(cancellingText());
        XSync(display_, False);
    }

    // The Cancel came too late: the note as it was.
    void showAgain(const std::string& text) {
        if (place_.box != None) {
            if (place_.boxPicture != None) {
                XSetWindowBackgroundPixmap(display_, place_.box, place_.boxPicture);
                XClearWindow(display_, place_.box);
            } else {
                XSetWindowBackground(display_, place_.box, place_.background);
                XClearArea(display_, place_.box, 0, 0, 0, 0, True);  // the application draws it again
            }
        }
        setNoteText(text);
        XMapWindow(display_, window_);
        XFlush(display_);
    }

    // A sunken or raised box of Motif's shadows.
    void shadowBox(Drawable d, int x, int y, int w, int h, bool raised) {
        unsigned long top = raised ? place_.topShadow : place_.bottomShadow;
        unsigned long bottom = raised ? place_.bottomShadow : place_.topShadow;
        int s = px(1) < 1 ? 1 : px(1);
        for (int i = 0; i < s + 1; i++) {
            XSetForeground(display_, gc_, top);
            XDrawLine(display_, d, gc_, x + i, y + i, x + w - 1 - i, y + i);
            XDrawLine(display_, d, gc_, x + i, y + i, x + i, y + h - 1 - i);
            XSetForeground(display_, gc_, bottom);
            XDrawLine(display_, d, gc_, x + i, y + h - 1 - i, x + w - 1 - i, y + h - 1 - i);
            XDrawLine(display_, d, gc_, x + w - 1 - i, y + i, x + w - 1 - i, y + h - 1 - i);
        }
    }

    // The bar, its left part filled to the fraction, and below it the time left.
    void drawBar(Drawable d, double fraction, double elapsed, int barWidth) {
        int x = px(4), y = px(4), h = static_cast<int>(buttonHeight_) - px(4);
        XSetForeground(display_, gc_, place_.background);
        XFillRectangle(display_, d, gc_, 0, 0, static_cast<unsigned int>(barWidth + px(8)), place_.height);
        shadowBox(d, x, y, barWidth, h, false);
        int inner = barWidth - px(6);
        int filled = static_cast<int>(inner * fraction + 0.5);
        if (filled > 0) {
            XSetForeground(display_, gc_, fillPixel_);
            XFillRectangle(display_, d, gc_, x + px(3), y + px(3), static_cast<unsigned int>(filled),
                           static_cast<unsigned int>(h - px(6) > 1 ? h - px(6) : 1));
        }
        std::string left = timeLeft(elapsed, fraction);
        if (!left.empty()) {
            XSetForeground(display_, gc_, place_.foreground);
            face_.draw(d, gc_, x, y + h + px(4) + face_.ascent(), left);
        }
    }

    int barWidth() const { return static_cast<int>(place_.width) - static_cast<int>(buttonWidth_) - px(16); }

    void draw(double fraction, double elapsed, bool pressing) {
        drawBar(window_, fraction, elapsed, barWidth());
        XSetForeground(display_, gc_, place_.background);
        XFillRectangle(display_, button_, gc_, 0, 0, buttonWidth_, buttonHeight_);
        shadowBox(button_, 0, 0, static_cast<int>(buttonWidth_), static_cast<int>(buttonHeight_), !pressing);
        XSetForeground(display_, gc_, place_.foreground);
        int tx = (static_cast<int>(buttonWidth_) - face_.width(cancelLabel())) / 2;
        int ty = (static_cast<int>(buttonHeight_) + face_.ascent() - face_.descent()) / 2;
        face_.draw(button_, gc_, tx, ty, cancelLabel());
        XFlush(display_);
    }

    // The work is over: the bar as it last was becomes the area's
    // background (the application repaints nothing while it waits), the
    // child's windows go.
    void leaveDrawn() {
        int depth = DefaultDepth(display_, DefaultScreen(display_));
        Pixmap picture =
            XCreatePixmap(display_, place_.area, place_.width, place_.height, static_cast<unsigned int>(depth));
        XSetForeground(display_, gc_, place_.background);
        XFillRectangle(display_, picture, gc_, 0, 0, place_.width, place_.height);
        drawBar(picture, fraction_.load(std::memory_order_relaxed), 0, barWidth());
        XSetWindowBackgroundPixmap(display_, place_.area, picture);
        XFreePixmap(display_, picture);  // the background keeps it
        XDestroyWindow(display_, window_);
        XClearWindow(display_, place_.area);
        XSync(display_, False);
    }

    ProgressPlace place_;
    // Shared with the reporter.
    void (*cancel_)(void*) = nullptr;
    void* context_ = nullptr;
    std::atomic<bool> finished_{false};
    std::atomic<bool> connected_{false};
    std::atomic<double> fraction_{0};
    double startedAt_ = 0;
    int wake_[2] = {-1, -1};
    int over_[2] = {-1, -1};  // a byte when the thread has ended (0) or lost the display (1)
    // The thread's.
    bool pressed_ = false;
    Display* display_ = nullptr;
    Window window_ = None, button_ = None;
    unsigned int buttonWidth_ = 0, buttonHeight_ = 0;
    GC gc_ = nullptr;
    Face face_;
    Atom noteText_ = None, utf8String_ = None;
    unsigned long fillPixel_ = 0;
};

class MotifProgress : public TevProgress {
public:
    explicit MotifProgress(const ProgressPlace& place) : place_(place) {}

    ~MotifProgress() override { finish(); }

    void start(void (*cancel)(void*), void* context) override {
        if (drawing_) return;
        drawing_ = new (std::nothrow_t{}) Drawing(place_);
        if (drawing_ && !drawing_->start(cancel, context)) {
            delete drawing_;  // no picture: the work goes on without one
            drawing_ = nullptr;
        }
    }

    void show(double fraction) override {
        if (drawing_) drawing_->show(fraction < 0 ? 0 : fraction > 1 ? 1 : fraction);
    }

    void finish() override {
        if (drawing_ && drawing_->finish()) delete drawing_;
        drawing_ = nullptr;
    }

private:
    ProgressPlace place_;
    Drawing* drawing_ = nullptr;
};

}  // namespace

const char* const noteTextProperty = "_TEV_NOTE_TEXT";

TevProgress* newMotifProgress(const ProgressPlace& place) { return new MotifProgress(place); }
