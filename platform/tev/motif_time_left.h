// The time left of a work under way, as a note shows it.
#ifndef TEV_MOTIF_TIME_LEFT_H
#define TEV_MOTIF_TIME_LEFT_H

#include <string>

// "About N seconds left" (to the second below 10, to ten seconds up to a
// minute and a half), "About N minutes left", or below five seconds "A few
// seconds left", translated, for a work at fraction after elapsed seconds;
// "" before five seconds and a twentieth of the work, and once it is whole.
std::string timeLeft(double elapsed, double fraction);

#endif
