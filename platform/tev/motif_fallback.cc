#include "platform/tev/motif_fallback.h"

#include <Xm/TextF.h>
#include <X11/Xft/Xft.h>
#include <fontconfig/fontconfig.h>
#include <fribidi/fribidi.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/tev/motif_text.h"
#include "platform/tev/motif_text_marks.h"

namespace {

const char* const fallbackTagPrefix = "tev-fallback:";

// The characters of UTF-8 text.
std::vector<FcChar32> charactersOf(const std::string& text) {
    std::vector<FcChar32> out;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        FcChar32 c = 0;
        int length = FcUtf8ToUcs4(s + i, &c, static_cast<int>(n - i));
        if (length <= 0) {
            c = 0xfffd;
            length = 1;
        }
        out.push_back(c);
        i += static_cast<size_t>(length);
    }
    return out;
}

void appendUtf8(FcChar32 c, std::string* out) {
    FcChar8 bytes[FC_UTF8_MAX_LEN];
    int length = FcUcs4ToUtf8(c, bytes);
    out->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
}

std::string visualLine(const std::string& line) {
    std::vector<FcChar32> logical = charactersOf(line);
    bool rightToLeft = false;
    for (FcChar32 c : logical)
        if (FRIBIDI_IS_RTL(fribidi_get_bidi_type(c))) rightToLeft = true;
    if (!rightToLeft) return line;
    std::vector<FriBidiChar> visual(logical.size() + 1);
    FriBidiParType base = FRIBIDI_PAR_LTR;
    if (!fribidi_log2vis(logical.data(), static_cast<FriBidiStrIndex>(logical.size()), &base, visual.data(), nullptr,
                         nullptr, nullptr))
        return line;
    std::string out;
    for (size_t i = 0; i < logical.size(); i++) {
        FriBidiCharType type = fribidi_get_bidi_type(visual[i]);
        // Neither a ligature's second place nor a control of the order.
        if (visual[i] != FRIBIDI_CHAR_FILL && !FRIBIDI_IS_EXPLICIT_OR_BN(type) && !FRIBIDI_IS_ISOLATE(type))
            appendUtf8(visual[i], &out);
    }
    return out;
}

// A widget's first rendition: its tag, its Xft font and point size.
struct BaseFont {
    std::string tag;
    XftFont* xft = nullptr;
    int size = 0;
};

BaseFont baseFontOf(Widget w) {
    BaseFont base;
    withFirstRendition(w, [&](XmRendition rendition, const char* tag) {
        XmFontType type = XmFONT_IS_FONT;
        XftFont* xft = nullptr;
        int size = 0;
        Arg args[3];
        XtSetArg(args[0], XmNfontType, &type);
        XtSetArg(args[1], XmNxftFont, &xft);
        XtSetArg(args[2], XmNfontSize, &size);
        XmRenditionRetrieve(rendition, args, 3);
        if (type == XmFONT_IS_XFT && xft) {
            base.tag = tag;
            base.xft = xft;
            base.size = size;
        }
    });
    return base;
}

// fontconfig's order of fonts for one font, and which of them draws each
// character asked for so far.
struct FontOrder {
    FcFontSet* fonts = nullptr;
    std::vector<std::pair<FcChar32, int>> drawer;  // sorted; index in fonts, -1 for none
};

std::vector<std::pair<XftFont*, std::unique_ptr<FontOrder>>> orders;

// The order for a loaded font, made once for each font.
FontOrder* orderFor(XftFont* font) {
    for (const auto& o : orders)
        if (o.first == font) return o.second.get();
    orders.emplace_back(font, std::make_unique<FontOrder>());
    FontOrder& order = *orders.back().second;
    FcObjectSet* kept = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_PIXEL_SIZE, nullptr);
    FcPattern* pattern = kept ? FcPatternFilter(font->pattern, kept) : nullptr;
    if (kept) FcObjectSetDestroy(kept);
    if (!pattern) return &order;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    order.fonts = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
    FcPatternDestroy(pattern);
    return &order;
}

// The family of the first font of the order that has c; empty when that
// is the base font itself or no font has it.
std::string fallbackFamily(const BaseFont& base, FcChar32 c) {
    if (!base.xft || c < 0x80 || c == '\n' || FcCharSetHasChar(base.xft->charset, c)) return "";
    FontOrder* order = orderFor(base.xft);
    auto found = std::lower_bound(order->drawer.begin(), order->drawer.end(), std::make_pair(c, -1));
    int index = -1;
    if (found != order->drawer.end() && found->first == c) {
        index = found->second;
    } else {
        for (int i = 0; order->fonts && i < order->fonts->nfont && index < 0; i++) {
            FcCharSet* charset = nullptr;
            if (FcPatternGetCharSet(order->fonts->fonts[i], FC_CHARSET, 0, &charset) == FcResultMatch &&
                FcCharSetHasChar(charset, c))
                index = i;
        }
        order->drawer.insert(found, {c, index});
    }
    FcChar8* family = nullptr;
    if (index < 0 || FcPatternGetString(order->fonts->fonts[index], FC_FAMILY, 0, &family) != FcResultMatch) return "";
    return reinterpret_cast<const char*>(family);
}

// A rendition of family at the base font's size under tag.
XmRendition renditionOf(Widget w, const BaseFont& base, const std::string& family, const std::string& tag) {
    Arg args[4];
    XtSetArg(args[0], XmNfontType, XmFONT_IS_XFT);
    XtSetArg(args[1], XmNfontName, const_cast<char*>(family.c_str()));
    XtSetArg(args[2], XmNfontSize, base.size);
    XtSetArg(args[3], XmNloadModel, XmLOAD_IMMEDIATE);
    return XmRenditionCreate(w, const_cast<char*>(tag.c_str()), args, 4);
}

// w's render table with a rendition for each family (its tag) it lacks.
void addRenditions(Widget w, const BaseFont& base, const std::vector<std::string>& families) {
    XmRenderTable table = nullptr;
    XtVaGetValues(w, XmNrenderTable, &table, nullptr);
    std::vector<XmRendition> added;
    for (const std::string& family : families) {
        std::string tag = fallbackTagPrefix + family;
        XmRendition had = table ? XmRenderTableGetRendition(table, const_cast<char*>(tag.c_str())) : nullptr;
        if (had) {
            XmRenditionFree(had);
            continue;
        }
        added.push_back(renditionOf(w, base, family, tag));
    }
    if (added.empty()) return;
    XmRenderTable grown = XmRenderTableAddRenditions(table ? XmRenderTableCopy(table, nullptr, 0) : nullptr,
                                                     added.data(), static_cast<Cardinal>(added.size()), XmMERGE_NEW);
    XtVaSetValues(w, XmNrenderTable, grown, nullptr);
    XmRenderTableFree(grown);
    for (XmRendition r : added) XmRenditionFree(r);
}

// One line (visual order) as segments, each under its font's tag.
XmString lineString(const BaseFont& base, const std::string& line, std::vector<std::string>* families) {
    XmString out = nullptr;
    std::string run, runFamily;
    auto flush = [&]() {
        if (run.empty()) return;
        std::string tag = runFamily.empty() ? base.tag : fallbackTagPrefix + runFamily;
        XmString segment =
            XmStringGenerate(const_cast<char*>(run.c_str()), const_cast<char*>(tag.c_str()), XmCHARSET_TEXT, nullptr);
        out = out ? XmStringConcatAndFree(out, segment) : segment;
        run.clear();
    };
    for (FcChar32 c : charactersOf(line)) {
        std::string family = fallbackFamily(base, c);
        if (family != runFamily) {
            flush();
            runFamily = family;
            if (!family.empty()) families->push_back(family);
        }
        appendUtf8(c, &run);
    }
    flush();
    return out ? out
               : XmStringGenerate(const_cast<char*>(""), const_cast<char*>(base.tag.c_str()), XmCHARSET_TEXT, nullptr);
}

// A field's own font, kept while it shows another.
struct FieldFont {
    BaseFont base;
    XmRenderTable own = nullptr;  // its render table as it was made
    std::string family;           // the family it shows instead, if any
};

// The first font of the order for field's base font that has every
// character of its text, else the base font.
void fitFieldFont(Widget field, FieldFont* font) {
    const BaseFont& base = font->base;
    char* value = XmTextFieldGetString(field);
    std::string text = value ? value : "";
    XtFree(value);
    std::string family;
    for (FcChar32 c : charactersOf(text))
        if (base.xft && c >= 0x80 && !FcCharSetHasChar(base.xft->charset, c)) family = "?";
    if (!family.empty()) {
        family.clear();
        FontOrder* order = orderFor(base.xft);
        std::vector<FcChar32> characters = charactersOf(text);
        for (int i = 0; order->fonts && i < order->fonts->nfont && family.empty(); i++) {
            FcCharSet* charset = nullptr;
            if (FcPatternGetCharSet(order->fonts->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch) continue;
            bool all = true;
            for (FcChar32 c : characters)
                if (c >= 0x20 && !FcCharSetHasChar(charset, c)) all = false;
            FcChar8* name = nullptr;
            if (all && FcPatternGetString(order->fonts->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch)
                family = reinterpret_cast<const char*>(name);
        }
    }
    if (font->family == family) return;
    font->family = family;
    if (family.empty()) {
        XtVaSetValues(field, XmNrenderTable, font->own, nullptr);
        return;
    }
    XmRendition rendition = renditionOf(field, base, family, base.tag);
    XmRenderTable table = XmRenderTableAddRenditions(nullptr, &rendition, 1, XmMERGE_NEW);
    XtVaSetValues(field, XmNrenderTable, table, nullptr);
    XmRenderTableFree(table);
    XmRenditionFree(rendition);
}

void onFieldChanged(Widget field, XtPointer data, XtPointer) { fitFieldFont(field, static_cast<FieldFont*>(data)); }

void forgetFieldFont(Widget, XtPointer data, XtPointer) {
    FieldFont* font = static_cast<FieldFont*>(data);
    XmRenderTableFree(font->own);
    delete font;
}

}  // namespace

std::string visualText(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        out += visualLine(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

XmString drawnString(Widget w, const std::string& text, Order order) {
    const bool visual = order == Order::visual;
    BaseFont base = baseFontOf(w);
    if (!base.xft)
        return XmStringGenerate(const_cast<char*>((visual ? visualText(text) : text).c_str()), nullptr, XmCHARSET_TEXT,
                                nullptr);
    std::vector<std::string> families;
    XmString out = nullptr;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        const std::string logical = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        XmString line = lineString(base, visual ? visualLine(logical) : logical, &families);
        out = out ? XmStringConcatAndFree(out, line) : line;
        if (end == std::string::npos) break;
        out = XmStringConcatAndFree(out, XmStringSeparatorCreate());
        start = end + 1;
    }
    addRenditions(w, base, families);
    return out;
}

void setDrawnString(Widget holder, const char* resource, Widget w, const std::string& text) {
    XmString s = drawnString(w, text);
    XtVaSetValues(holder, resource, s, nullptr);
    XmStringFree(s);
}

int drawnWidth(Widget w, const std::string& text) {
    XmString s = drawnString(w, text);
    XmRenderTable table = nullptr;
    XtVaGetValues(w, XmNrenderTable, &table, nullptr);
    int width = table ? XmStringWidth(table, s) : 0;
    XmStringFree(s);
    return width;
}

void followTextWithFont(Widget field) {
    FieldFont* font = new FieldFont;
    font->base = baseFontOf(field);
    if (!font->base.xft) {
        delete font;
        return;
    }
    XmRenderTable table = nullptr;
    XtVaGetValues(field, XmNrenderTable, &table, nullptr);
    font->own = XmRenderTableCopy(table, nullptr, 0);
    XtAddCallback(field, XmNvalueChangedCallback, onFieldChanged, font);
    XtAddCallback(field, XmNdestroyCallback, forgetFieldFont, font);
    fitFieldFont(field, font);
}
