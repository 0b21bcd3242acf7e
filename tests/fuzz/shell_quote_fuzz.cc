// Shell quoting: /bin/sh reads the quoted text back as exactly one word,
// byte for byte, without any expansion.
#include <cstdint>
#include <cstdlib>

#include "tests/sh_oracle.h"
#include "shellquote/shell_quote.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    std::string text = splitInput(data, size, 1)[0];
    if (sampledShellArguments(shellQuote(text)) != "<" + text + ">") abort();
    return 0;
}
