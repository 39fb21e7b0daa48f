/*
 * Builds one command line out of an argument vector, the first argument quoted like the rest.
 * RebuildCommandLine reserves room and separates the arguments with blanks; AppendQuotedArgument
 * settles the enclosing quotes first, then copies text and escapes. What a backslash turns into
 * depends on what ends its run, so each run is counted before it is written.
 */
#include "platform/rebuild_line.h"

#include "text/wide_text.h"

bool NeedsEnclosingQuotes(const char16_t* argument) {
    // Unquoted, an empty argument would leave only blanks in the line and be lost on splitting.
    if (*argument == u'\0') {
        return true;
    }
    for (const char16_t* p = argument; *p != u'\0'; ++p) {
        if (*p == u' ' || *p == u'\t') {
            return true;
        }
    }
    return false;
}

void AppendQuotedArgument(std::u16string& line, const char16_t* argument) {
    const bool enclose = NeedsEnclosingQuotes(argument);
    if (enclose) {
        line.push_back(u'"');
    }
    const char16_t* p = argument;
    while (*p != u'\0') {
        // Text up to the next backslash or double quote goes over as it is, in one piece.
        const char16_t* plain = p;
        while (*p != u'\0' && *p != u'\\' && *p != u'"') {
            ++p;
        }
        line.append(plain, static_cast<std::size_t>(p - plain));
        const char16_t* slashes = p;
        while (*p == u'\\') {
            ++p;
        }
        const auto count = static_cast<std::size_t>(p - slashes);
        // One backslash and a quote come out as three backslashes and the quote: two for the
        // backslash, one to escape the quote.
        if (*p == u'"') {
            line.append(count * 2 + 1, u'\\');
            line.push_back(u'"');
            ++p;
        } else if (*p == u'\0' && enclose) {
            line.append(count * 2, u'\\');
        } else {
            // Before ordinary text, or at the end of an unenclosed argument, backslashes escape
            // nothing and stay single.
            line.append(count, u'\\');
        }
    }
    if (enclose) {
        line.push_back(u'"');
    }
}

std::u16string RebuildCommandLine(std::int32_t argc, const char16_t* const* argv) {
    // Room for the plain case (the units, a blank and two quotes each); escapes grow it.
    std::size_t expected = 0;
    for (std::int32_t i = 0; i < argc; ++i) {
        expected += static_cast<std::size_t>(UnitLength(argv[i])) + 3;
    }
    std::u16string line;
    line.reserve(expected);
    for (std::int32_t i = 0; i < argc; ++i) {
        if (i > 0) {
            line.push_back(u' ');
        }
        AppendQuotedArgument(line, argv[i]);
    }
    return line;
}
