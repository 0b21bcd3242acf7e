/* A program that uses the installed help client: before any set-up a
 * request is refused with 0. */
#include <qelhelp.h>
#include <stdio.h>

int main(void) {
    int result = QelHelpMsg("key", "book", NULL) + QelHelpIndexMsg("key", "book");
    printf("requests before set-up: %d\n", result);
    return result == 0 ? 0 : 1;
}
