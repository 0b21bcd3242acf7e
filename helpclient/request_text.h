// The help client's request text and bounded field copies (not exported).
#ifndef QELHELP_REQUEST_TEXT_H
#define QELHELP_REQUEST_TEXT_H

#include <cstddef>
#include <string>

// The request: eight key="value" pairs in their fixed order, separated by
// single blanks; a null value is sent empty; values go in unchanged.
std::string helpRequestText(const char* client, const char* command, const char* book, const char* key,
                            const char* separator, const char* userData, const char* title, const char* subsys);

// Copies text (at most textSize bytes, up to its NUL) into field, cut to fit
// fieldSize (1 or more) at a UTF-8 character boundary (for text that is not
// UTF-8, at fieldSize - 1 bytes), always terminated.
void copyField(char* field, size_t fieldSize, const char* text, size_t textSize);

#endif
