// The time left of a work under way, as a note shows it.
#ifndef TEV_MOTIF_TIME_LEFT_H
#define TEV_MOTIF_TIME_LEFT_H

#include <string>

// In the application's text domain (textdomain()), and so in the user's
// language: "About N seconds left" (to the second below 10, to ten seconds up to a
// minute and a half), "About N minutes left", or "A few seconds left"
// below five seconds, for a work that has run elapsed seconds and come to
// fraction of its whole; "" while that is not known well enough (before
// five seconds and a twentieth of the work) and once the work is whole.
std::string timeLeft(double elapsed, double fraction);

#endif
