/* libqelhelp: asks a help server to show help.
 *
 * The help server is found as the owner of the X selection
 * "QEL_HELP_SERVER" (with "_" and the locale name appended under a locale
 * other than "C"); a request is written into the property
 * "QEL_HELP_REQUEST" on the owner's window. When nobody owns the selection,
 * /usr/sbin/qelhelp is started (in the background: the caller never waits
 * for it to end) and waited for, at most 61 one-second naps.
 *
 * Call these from the one thread that uses the display connection.
 */
#ifndef QELHELP_H
#define QELHELP_H

#include <X11/Xlib.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the client up: the display requests go to, the client's name (its
 * help title and subsystem are read from the X resources "helpTitle" and
 * "helpSubSys" of that program, display defaults first, then its
 * app-defaults file), and the separator every request carries ("." when
 * null or empty). May be called again; the locale of the first call stays.
 * Returns 1. */
int QelHelpInit(Display* display, const char* clientName, const char* separator);

/* Asks the server to show the help for key in book ("view"); userData is
 * passed through. Null texts are sent empty. Returns 1 when the request was
 * written, or at once when the server program is missing or cannot be
 * started (a "Help Error" notice is shown instead); 0 before any set-up,
 * when no server turned up, or when the X server refused the write. */
int QelHelpMsg(const char* key, const char* book, const char* userData);

/* The same with the command "list" (the index of book) and no user data. */
int QelHelpIndexMsg(const char* key, const char* book);

#ifdef __cplusplus
}
#endif

#endif
