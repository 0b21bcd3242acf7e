#include "motif_progress.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

const int redrawMs = 100;
const double knownAfterSeconds = 5, knownAfterFraction = 0.05;
const char* const cancelLabel = "Cancel";

std::atomic<bool>* connection = nullptr;  // the reporter's, for the I/O error handler

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// "About N seconds left" or "About N minutes left"; "" while not known well enough.
std::string timeLeft(double elapsed, double fraction) {
    if (elapsed < knownAfterSeconds || fraction < knownAfterFraction || fraction >= 1) return "";
    double left = elapsed * (1 - fraction) / fraction;
    char text[64];
    if (left < 90) {
        int seconds = left < 10 ? static_cast<int>(left + 0.5) : static_cast<int>(left / 10 + 0.5) * 10;
        snprintf(text, sizeof text, "About %d second%s left", seconds, seconds == 1 ? "" : "s");
    } else {
        snprintf(text, sizeof text, "About %d minutes left", static_cast<int>(left / 60 + 0.5));
    }
    return text;
}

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

class MotifProgress : public TevProgress {
public:
    explicit MotifProgress(const ProgressPlace& place) : place_(place) {}

    ~MotifProgress() override { finish(); }

    void start(void (*cancel)(void*), void* context) override {
        if (started_) return;
        cancel_ = cancel;
        context_ = context;
        if (pipe(wake_) != 0) return;
        started_ = true;
        startedAt_ = now();
        thread_ = std::thread([this] { run(); });
    }

    void show(double fraction) override {
        double f = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
        if (f > fraction_.load(std::memory_order_relaxed)) fraction_.store(f, std::memory_order_relaxed);
    }

    // Returns at once where the thread has no connection (still opening a
    // display that does not answer, or one that went away): the work must
    // not wait for a picture, and the child ends soon.
    void finish() override {
        if (!started_) return;
        started_ = false;
        over_ = true;
        char c = 0;
        if (write(wake_[1], &c, 1) < 0) {}  // the thread looks at over_ within a redraw anyway
        if (!connected_) {
            thread_.detach();
            return;
        }
        thread_.join();
        close(wake_[0]);
        close(wake_[1]);
    }

private:
    // The thread: everything Xlib in the child happens here.
    void run() {
        display_ = XOpenDisplay(place_.display.c_str());
        if (!display_) return;
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // a note gone: nothing more to draw
        // A display gone: this thread waits for the child's end (Xlib would
        // end the process when the handler returns).
        XSetIOErrorHandler([](Display*) -> int {
            connection->store(false);
            for (;;) pause();
        });
        connection = &connected_;
        connected_ = true;
        build();
        double drawnAt = 0;
        double drawn = -1;
        bool pressing = false;
        while (!over_) {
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
            double t = now();
            if (drawn < 0 || (f != drawn && t - drawnAt >= redrawMs / 1000.0)) {
                draw(f, t - startedAt_, pressing);
                drawn = f;
                drawnAt = t;
            }
        }
        leaveDrawn();
        XCloseDisplay(display_);
    }

    int px(double n) const { return static_cast<int>(n * place_.scale + 0.5); }

    void build() {
        font_ = XLoadQueryFont(display_, "-*-helvetica-medium-r-normal--12-*-*-*-*-*-iso8859-1");
        if (!font_) font_ = XLoadQueryFont(display_, "fixed");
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
        int textWidth = font_ ? XTextWidth(font_, cancelLabel, 6) : 40;
        int lineHeight = font_ ? font_->ascent + font_->descent : 13;
        buttonWidth_ = static_cast<unsigned int>(textWidth + px(24));
        buttonHeight_ = static_cast<unsigned int>(lineHeight + px(12));
        a.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask;
        int bx = static_cast<int>(place_.width) - static_cast<int>(buttonWidth_) - px(4);
        button_ = XCreateWindow(display_, window_, bx, px(2), buttonWidth_, buttonHeight_, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
        gc_ = XCreateGC(display_, window_, 0, nullptr);
        if (font_) XSetFont(display_, gc_, font_->fid);
        XColor fill, exact;
        Colormap map = DefaultColormap(display_, DefaultScreen(display_));
        fillPixel_ = XAllocNamedColor(display_, map, "#3d6ea8", &fill, &exact) ? fill.pixel : place_.foreground;
        XSelectInput(display_, place_.shell, FocusChangeMask);
        XStoreName(display_, button_, cancelLabel);  // for the tests that press it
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
        if (over_ || pressed_) return;
        pressed_ = true;
        cancel_(context_);  // ends the work; where it is too late, nothing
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
        if (!left.empty() && font_) {
            XSetForeground(display_, gc_, place_.foreground);
            XDrawString(display_, d, gc_, x, y + h + px(4) + font_->ascent, left.c_str(),
                        static_cast<int>(left.size()));
        }
    }

    int barWidth() const { return static_cast<int>(place_.width) - static_cast<int>(buttonWidth_) - px(16); }

    void draw(double fraction, double elapsed, bool pressing) {
        drawBar(window_, fraction, elapsed, barWidth());
        XSetForeground(display_, gc_, place_.background);
        XFillRectangle(display_, button_, gc_, 0, 0, buttonWidth_, buttonHeight_);
        shadowBox(button_, 0, 0, static_cast<int>(buttonWidth_), static_cast<int>(buttonHeight_), !pressing);
        if (font_) {
            XSetForeground(display_, gc_, place_.foreground);
            int tx = (static_cast<int>(buttonWidth_) - XTextWidth(font_, cancelLabel, 6)) / 2;
            int ty = (static_cast<int>(buttonHeight_) + font_->ascent - font_->descent) / 2;
            XDrawString(display_, button_, gc_, tx, ty, cancelLabel, 6);
        }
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
    void (*cancel_)(void*) = nullptr;
    void* context_ = nullptr;
    bool started_ = false;
    std::atomic<bool> over_{false};
    std::atomic<bool> connected_{false};
    bool pressed_ = false;  // on the thread
    std::atomic<double> fraction_{0};
    double startedAt_ = 0;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    Display* display_ = nullptr;
    Window window_ = None, button_ = None;
    unsigned int buttonWidth_ = 0, buttonHeight_ = 0;
    GC gc_ = nullptr;
    XFontStruct* font_ = nullptr;
    unsigned long fillPixel_ = 0;
};

}  // namespace

TevProgress* newMotifProgress(const ProgressPlace& place) { return new MotifProgress(place); }
