#include "platform/posix/rebuild_line.h"

namespace {

// A unit that needs no look of its own: not the NUL, a backslash, a double quote, a blank or a tab.
bool IsPlain(char16_t unit) {
    return unit > u'\\' ||
           (unit != u'\0' && unit != u'\\' && unit != u'"' && unit != u' ' && unit != u'\t');
}

}  // namespace

void AppendQuotedArgument(std::u16string& line, const char16_t* argument) {
    // One pass; whether the argument needs enclosing quotes is known only at its end, and then
    // the opening quote is inserted before it.
    const std::size_t start = line.size();
    bool enclose = *argument == u'\0';
    std::size_t backslashes = 0;  // directly before the current position
    for (const char16_t* p = argument;;) {
        const char16_t* plain = p;
        while (IsPlain(*p)) {
            ++p;
        }
        if (p != plain) {
            line.append(plain, static_cast<std::size_t>(p - plain));
            backslashes = 0;
        }
        const char16_t unit = *p++;
        if (unit == u'\0') {
            break;
        }
        if (unit == u'\\') {
            ++backslashes;
        } else if (unit == u'"') {
            line.append(backslashes + 1, u'\\');  // n backslashes become 2n + 1
            backslashes = 0;
        } else {
            enclose = true;  // a blank or a tab
            backslashes = 0;
        }
        line.push_back(unit);
    }
    if (enclose) {
        line.append(backslashes, u'\\');  // n trailing backslashes become 2n
        line.insert(start, 1, u'"');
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
