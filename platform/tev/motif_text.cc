#include "motif_text.h"

#include "text_marks.h"

XmString xmString(const std::string& text) {
    return XmStringGenerate(const_cast<char*>(text.c_str()), nullptr, XmCHARSET_TEXT, nullptr);
}

void setXmStringBytes(Widget w, const char* resource, const std::string& text) {
    XmString s = xmString(text);
    XtVaSetValues(w, resource, s, nullptr);
    XmStringFree(s);
}

void setXmString(Widget w, const char* resource, const std::string& text) {
    setXmStringBytes(w, resource, shown(text));
}

std::string textOf(XmString s) {
    char* text =
        static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    std::string out = text ? text : "";
    XtFree(text);
    return out;
}

int widthOf(Widget label, const std::string& text) {
    XmRenderTable fonts = nullptr;
    XtVaGetValues(label, XmNrenderTable, &fonts, nullptr);
    XmString s = xmString(text);
    int width = fonts ? XmStringWidth(fonts, s) : 0;
    XmStringFree(s);
    return width;
}
