// Dialogs drawn for the display's Xft.dpi: margins, borders, padding and the
// message symbol grow with it, as the fonts do by their point sizes.
#ifndef TEV_MOTIF_SCALE_H
#define TEV_MOTIF_SCALE_H

#include <Xm/Xm.h>

// The display's Xft.dpi over 96 (1 when it names none).
double dpiScale(Display* display);

// Scales w's and its children's margins, shadows and spacing.
void scaleToDpi(Widget w, double scale);

// The message box's symbol scaled (the caller frees it); None: no symbol.
Pixmap scaledSymbol(Widget box, double scale);

#endif
