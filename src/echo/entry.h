// EchoMain: the whole run of the program on its two inputs, the raw command line and the argument
// vector split from it, writing to `out`. Returns the exit status, always 0.
#pragma once

#include <cstdint>

#include "echo/command_line.h"
#include "echo/render.h"
#include "echo/sink.h"
#include "echo/usage.h"
#include "text/wide_text.h"

// The run once `text` holds the raw command line: a caller that built the line itself can let go
// of it before the removals copy the text, so that one copy fewer lives at a time.
template <EchoSink Out>
int EchoText(WideText& text, std::int32_t argc, const char16_t* const* argv, Out& out) {
    // A process may be started with an empty argument vector; its name is then empty too.
    StripProgramName(text, argc > 0 ? argv[0] : u"");
    if (argc <= 1) {
        out.PutLine(UsageText);
    } else {
        const EchoOptions options = ScanOptions(text, argc, argv);
        RenderMessage(text, options, out);
    }
    text.Clear();
    return 0;
}

template <EchoSink Out>
int EchoMain(const char16_t* rawLine, std::int32_t argc, const char16_t* const* argv, Out& out) {
    WideText text(rawLine);
    return EchoText(text, argc, argv, out);
}
