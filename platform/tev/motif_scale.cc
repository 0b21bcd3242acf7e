#include "platform/tev/motif_scale.h"

#include <cstdlib>

double dpiScale(Display* display) {
    const char* dpi = XGetDefault(display, "Xft", "dpi");
    double value = dpi ? atof(dpi) : 0;
    return value > 0 ? value / 96 : 1;
}

void scaleToDpi(Widget w, double scale) {
    static const char* const sizes[] = {
        XmNmarginWidth, XmNmarginHeight, XmNshadowThickness, XmNhighlightThickness, XmNdefaultButtonShadowThickness,
        XmNspacing};
    for (const char* resource : sizes) {
        Dimension value = 0;
        XtVaGetValues(w, resource, &value, nullptr);
        if (value) XtVaSetValues(w, resource, static_cast<Dimension>(value * scale + 0.5), nullptr);
    }
    if (!XtIsComposite(w)) return;
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(w, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    for (Cardinal i = 0; i < count; i++) scaleToDpi(children[i], scale);
}

Pixmap scaledSymbol(Widget box, double scale) {
    Display* display = XtDisplay(box);
    Pixmap symbol = XmUNSPECIFIED_PIXMAP;
    XtVaGetValues(box, XmNsymbolPixmap, &symbol, nullptr);
    Window root;
    int x, y;
    unsigned int w, h, border, depth;
    if (symbol == XmUNSPECIFIED_PIXMAP || symbol == None ||
        !XGetGeometry(display, symbol, &root, &x, &y, &w, &h, &border, &depth))
        return None;
    XImage* from = XGetImage(display, symbol, 0, 0, w, h, AllPlanes, ZPixmap);
    if (!from) return None;
    unsigned int width = static_cast<unsigned int>(w * scale + 0.5),
                 height = static_cast<unsigned int>(h * scale + 0.5);
    XImage* to = XCreateImage(display, DefaultVisualOfScreen(XtScreen(box)), depth, ZPixmap, 0, nullptr, width, height,
                              from->bitmap_pad, 0);
    to->data = static_cast<char*>(malloc(static_cast<size_t>(to->bytes_per_line) * height));
    for (unsigned int ty = 0; ty < height; ty++)
        for (unsigned int tx = 0; tx < width; tx++)
            XPutPixel(to, tx, ty, XGetPixel(from, tx * w / width, ty * h / height));
    Pixmap scaled = XCreatePixmap(display, root, width, height, depth);
    GC gc = XCreateGC(display, scaled, 0, nullptr);
    XPutImage(display, scaled, gc, to, 0, 0, 0, 0, width, height);
    XFreeGC(display, gc);
    XDestroyImage(from);
    XDestroyImage(to);
    return scaled;
}
