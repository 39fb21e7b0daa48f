// Cutting the message out of the raw command line. Each removal strips one piece from the front
// of the working text only if the text begins with exactly that piece at that moment.
#pragma once

#include <cstdint>

#include "echo/echo_options.h"
#include "text/wide_text.h"

// The program name leads the line, enclosed in double quotes when the line begins with one;
// it is removed as argument 0 spells it, then at most two blanks (never tabs) behind it.
void StripProgramName(WideText& text, const char16_t* programName);

// Every argument from 1 on whose first two units are "-n", "+n" or "-q" is an option, wherever
// it stands: it changes its flag, and its two units and one blank behind them are removed when
// they stand at the front of the text at that moment.
EchoOptions ScanOptions(WideText& text, std::int32_t argc, const char16_t* const* argv);
