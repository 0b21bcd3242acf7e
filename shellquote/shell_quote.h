// Quoting for the shell, shared by the installer and the help client.
#ifndef DROVEL_SHELL_QUOTE_H
#define DROVEL_SHELL_QUOTE_H

#include <string>

// Returns text in single quotes (a single quote inside becomes '\''), so
// that /bin/sh reads it back as one word, byte for byte, without expansion.
std::string shellQuote(const std::string& text);

#endif
