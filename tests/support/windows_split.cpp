/*
 * One index walks the line once, first over the program name and then over each argument, so the
 * result has at least one element, empty for an empty line.
 */
#include "support/windows_split.h"

namespace {
bool IsSeparator(char16_t c) {
    return c == u' ' || c == u'\t';
}
}  // namespace

std::vector<std::u16string> SplitWindowsCommandLine(const std::u16string& line) {
    std::vector<std::u16string> argv;
    std::size_t i = 0;
    const std::size_t n = line.size();

    std::u16string name;
    bool inQuote = false;
    for (; i < n && (inQuote || !IsSeparator(line[i])); ++i) {
        if (line[i] == u'"') {
            inQuote = !inQuote;
        } else {
            name.push_back(line[i]);
        }
    }
    argv.push_back(name);

    for (;;) {
        while (i < n && IsSeparator(line[i])) {
            ++i;
        }
        // Trailing blanks add no argument, while an empty pair of quotes gets past here and adds
        // an empty one.
        if (i == n) {
            break;
        }
        std::u16string arg;
        inQuote = false;
        while (i < n && (inQuote || !IsSeparator(line[i]))) {
            std::size_t slashes = 0;
            while (i < n && line[i] == u'\\') {
                ++slashes;
                ++i;
            }
            if (i < n && line[i] == u'"') {
                // Three backslashes before a quote give 3 / 2 = 1 backslash, and the odd one makes
                // the quote literal.
                arg.append(slashes / 2, u'\\');
                if (slashes % 2 == 1) {
                    arg.push_back(u'"');
                } else if (inQuote && i + 1 < n && line[i + 1] == u'"') {
                    arg.push_back(u'"');
                    // Skips the first quote of the two; the step below skips the second, and the
                    // quoted part stays open.
                    ++i;
                } else {
                    inQuote = !inQuote;
                }
                ++i;
            } else {
                arg.append(slashes, u'\\');
                // The backslashes may have run up to the end or to a separator, so both are tested
                // again.
                if (i < n && (inQuote || !IsSeparator(line[i]))) {
                    arg.push_back(line[i]);
                    ++i;
                }
            }
        }
        argv.push_back(arg);
    }
    return argv;
}
