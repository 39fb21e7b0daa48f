/*
 * Cuts the raw command line down to the message by removals at its front alone. The program name
 * has to go first, since an option's units can be removed only once they lead the text. The option
 * scan then takes the flags from the argument vector, while the text decides whether anything is
 * cut, so a flag can change with the text left as it was.
 */
#include "echo/command_line.h"

#include <array>

namespace {

constexpr char16_t kQuote[] = u"\"";
constexpr char16_t kBlank[] = u" ";

enum class OptionEffect { ClearNewline, SetNewline, IgnoreQuotes };

struct OptionWord {
    char16_t word[3];
    OptionEffect effect;
};

// An argument matches on its first two units alone, so it matches at most one of these.
constexpr std::array<OptionWord, 3> kOptionWords{{
    {u"-n", OptionEffect::ClearNewline},
    {u"+n", OptionEffect::SetNewline},
    {u"-q", OptionEffect::IgnoreQuotes},
}};

void Apply(OptionEffect effect, EchoOptions& options) {
    switch (effect) {
        case OptionEffect::ClearNewline:
            options.newlineAtEnd = false;
            break;
        case OptionEffect::SetNewline:
            options.newlineAtEnd = true;
            break;
        case OptionEffect::IgnoreQuotes:
            options.ignoreQuotes = true;
            break;
    }
}

}  // namespace

void StripProgramName(WideText& text, const char16_t* programName) {
    // The first unit alone: a text of none has only its NUL there.
    const bool quoted = text.Data() != nullptr && text.Data()[0] == u'"';
    // The quote is looked for before any removal, because the first one takes it away.
    if (quoted) {
        text.StripPrefix(kQuote);
        text.StripPrefix(programName);
        text.StripPrefix(kQuote);
    } else {
        text.StripPrefix(programName);
    }
    text.StripPrefix(kBlank);
    text.StripPrefix(kBlank);
}

EchoOptions ScanOptions(WideText& text, std::int32_t argc, const char16_t* const* argv) {
    EchoOptions options;
    for (std::int32_t index = 1; index < argc; ++index) {
        for (const OptionWord& option : kOptionWords) {
            if (CompareUnits(argv[index], option.word, 2) == 0) {
                Apply(option.effect, options);
                // For "hi -n" the flag changes and nothing is cut; "-nx hi" becomes "x hi".
                text.StripPrefix(option.word);
                text.StripPrefix(kBlank);
            }
        }
    }
    return options;
}
