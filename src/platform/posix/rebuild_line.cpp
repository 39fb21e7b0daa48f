#include "platform/posix/rebuild_line.h"

#include "text/scan.h"

void AppendQuotedArgument(std::u16string& line, const char16_t* argument) {
    const char16_t* const end = argument + CountToNul(argument);
    // Known before the argument is copied, so that the opening quote is not inserted afterwards.
    const bool enclose = argument == end || FindEither(argument, end, u' ', u'\t') != end;
    if (enclose) {
        line.push_back(u'"');
    }
    std::size_t backslashes = 0;  // directly before the current position
    for (const char16_t* p = argument; p != end;) {
        const char16_t* const special = FindEither(p, end, u'\\', u'"');
        if (special != p) {
            line.append(p, static_cast<std::size_t>(special - p));
            backslashes = 0;
        }
        if (special == end) {
            break;
        }
        if (*special == u'\\') {
            ++backslashes;
        } else {
            line.append(backslashes + 1, u'\\');  // n backslashes before a quote become 2n + 1
            backslashes = 0;
        }
        line.push_back(*special);
        p = special + 1;
    }
    if (enclose) {
        line.append(backslashes, u'\\');  // n trailing backslashes become 2n
        line.push_back(u'"');
    }
}

void AppendProgramName(std::u16string& line, const char16_t* name) {
    bool enclose = *name == u'\0';
    const char16_t* end = name;
    for (; *end != u'\0'; ++end) {
        if (*end == u'"') {
            AppendQuotedArgument(line, name);
            return;
        }
        enclose = enclose || *end == u' ' || *end == u'\t';
    }
    if (enclose) {
        line.push_back(u'"');
    }
    line.append(name, static_cast<std::size_t>(end - name));
    if (enclose) {
        line.push_back(u'"');
    }
}

std::u16string RebuildCommandLine(std::int32_t argc, const char16_t* const* argv,
                                  std::size_t units) {
    std::u16string line;
    // Enough for plain arguments with a blank and a pair of quotes each; escapes grow it.
    line.reserve(units + 3 * static_cast<std::size_t>(argc));
    for (std::int32_t i = 0; i < argc; ++i) {
        if (i == 0) {
            AppendProgramName(line, argv[i]);
        } else {
            line.push_back(u' ');
            AppendQuotedArgument(line, argv[i]);
        }
    }
    return line;
}
