// Removes every double and single quote from the sample player's command line.
#include "sample/StripQuotes.h"

#include <cstdlib>
#include <cstring>

namespace {

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

}  // namespace

char* StripQuotes(const char* text) {
    // A missing command line gives no string, which the caller reports like a failed copy.
    if (text == nullptr) return nullptr;
    size_t count = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!IsQuote(*p)) ++count;
    }
    char* copy = static_cast<char*>(std::malloc(count + 1));
    if (copy == nullptr) return nullptr;
    char* out = copy;
    for (const char* p = text; *p != '\0'; ++p) {
        if (!IsQuote(*p)) *out++ = *p;
    }
    *out = '\0';
    return copy;
}
