#include "platform/tev/motif_time_left.h"

#include <libintl.h>

#include <cstdio>

namespace {

const double knownAfterSeconds = 5, knownAfterFraction = 0.05;
const double fewSeconds = 5;

}  // namespace

std::string timeLeft(double elapsed, double fraction) {
    if (elapsed < knownAfterSeconds || fraction < knownAfterFraction || fraction >= 1) return "";
    double left = elapsed * (1 - fraction) / fraction;
    if (left < fewSeconds) return gettext("A few seconds left");
    char text[64];
    if (left < 90) {
        int seconds = left < 10 ? static_cast<int>(left + 0.5) : static_cast<int>(left / 10 + 0.5) * 10;
        snprintf(text, sizeof text, ngettext("About %d second left", "About %d seconds left", seconds), seconds);
    } else {
        const int minutes = static_cast<int>(left / 60 + 0.5);
        snprintf(text, sizeof text, ngettext("About %d minute left", "About %d minutes left", minutes), minutes);
    }
    return text;
}
