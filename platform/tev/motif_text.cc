#include "platform/tev/motif_text.h"

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <fontconfig/fontconfig.h>

#include "platform/tev/motif_text_marks.h"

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

namespace {

// A loaded Xft font's pattern, kept to what chooses and draws the face.
std::string patternName(XftFont* font) {
    FcObjectSet* kept = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_PIXEL_SIZE,
                                         FC_ANTIALIAS, FC_HINTING, FC_HINT_STYLE, FC_RGBA, FC_LCD_FILTER, nullptr);
    FcPattern* pattern = kept ? FcPatternFilter(font->pattern, kept) : nullptr;
    FcChar8* name = pattern ? FcNameUnparse(pattern) : nullptr;
    std::string out = name ? reinterpret_cast<const char*>(name) : "";
    free(name);
    if (pattern) FcPatternDestroy(pattern);
    if (kept) FcObjectSetDestroy(kept);
    return out;
}

}  // namespace

void withFirstRendition(Widget w, const std::function<void(XmRendition rendition, const char* tag)>& use) {
    XmRenderTable table = nullptr;
    XtVaGetValues(w, XmNrenderTable, &table, nullptr);
    XmStringTag* tags = nullptr;
    int count = table ? XmRenderTableGetTags(table, &tags) : 0;
    XmRendition rendition = count > 0 ? XmRenderTableGetRendition(table, tags[0]) : nullptr;
    if (rendition) {
        use(rendition, tags[0]);
        XmRenditionFree(rendition);
    }
    for (int i = 0; i < count; i++) XtFree(tags[i]);
    XtFree(reinterpret_cast<char*>(tags));
}

TextFont fontOf(Widget w) {
    TextFont font;
    withFirstRendition(w, [&](XmRendition rendition, const char*) {
        XmFontType type = XmFONT_IS_FONT;
        XtPointer loaded = nullptr;
        XftFont* xft = nullptr;
        Arg args[3];
        XtSetArg(args[0], XmNfontType, &type);
        XtSetArg(args[1], XmNfont, &loaded);
        XtSetArg(args[2], XmNxftFont, &xft);
        XmRenditionRetrieve(rendition, args, 3);
        unsigned long atom = None;
        if (type == XmFONT_IS_XFT && xft) {
            font.xft = true;
            font.name = patternName(xft);
        } else if (type == XmFONT_IS_FONT && loaded && loaded != reinterpret_cast<XtPointer>(XmAS_IS) &&
                   XGetFontProperty(static_cast<XFontStruct*>(loaded), XA_FONT, &atom)) {
            char* name = XGetAtomName(XtDisplayOfObject(w), atom);
            font.name = name ? name : "";
            if (name) XFree(name);
        }
    });
    return font;
}
