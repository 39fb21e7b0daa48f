// The usage text as the Windows builds write it: every line end, the last line's included, a
// carriage return and a line feed.
#pragma once

#include <string>

#include "echo/usage.h"

inline std::string UsageWithCrLf() {
    std::string text;
    for (const char* c = UsageText; *c != '\0'; ++c) {
        text += *c == '\n' ? "\r\n" : std::string(1, *c);
    }
    return text + "\r\n";
}
