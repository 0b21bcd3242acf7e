// Dialogs drawn for the display's Xft.dpi: margins, borders, padding and the
// message symbol grow with it, as the fonts do by their point sizes.
#ifndef TEV_MOTIF_SCALE_H
#define TEV_MOTIF_SCALE_H

#include <Xm/Xm.h>

// How much larger than at 96 DPI the display's Xft.dpi draws text (1 when
// it names none).
double dpiScale(Display* display);

// Scales w's and its children's margins, shadows and spacing.
void scaleToDpi(Widget w, double scale);

// The message box's symbol drawn larger by scale (the caller frees it);
// None where it has none.
Pixmap scaledSymbol(Widget box, double scale);

#endif
