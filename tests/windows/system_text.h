// What the system says of an error, found without DescribeError's own call, for the tests to
// hold its reasons against.
#pragma once

#include <windows.h>

#include <string>

#include "platform/windows/report.h"

// The system's text for `error`, or nothing when it has none that fits a reason's room. Asked in
// each language that language 0 stands for, in its order: the thread's, the user's, the system's,
// then English. Asked without the width mask, whose work is done here by hand: each line break of
// the text (CR LF, or a CR or an LF alone) becomes one blank.
inline std::wstring SystemText(DWORD error) {
    const LANGID languages[] = {GetThreadUILanguage(), GetUserDefaultUILanguage(),
                                GetSystemDefaultUILanguage(),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)};
    for (const LANGID language : languages) {
        wchar_t text[kReasonUnits];
        const DWORD units =
            FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, language, text, kReasonUnits, nullptr);
        if (units == 0) {
            continue;
        }
        std::wstring flat;
        for (DWORD i = 0; i < units; ++i) {
            if (text[i] == L'\r' && i + 1 < units && text[i + 1] == L'\n') {
                ++i;
            }
            flat += text[i] == L'\r' || text[i] == L'\n' ? L' ' : text[i];
        }
        return flat;
    }
    return {};
}
