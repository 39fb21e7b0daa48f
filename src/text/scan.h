// The scans the program uses, each done the fastest way this target allows (scan_paths.h states
// their rules). SSE2 is part of every x86-64 processor; a 32-bit x86 target does not promise it
// unless built for it, and arm64 takes the word path. TESSALO_PLAIN_SCANS builds the one-unit
// path instead, so that both are built and tested.
#pragma once

#include "text/scan_paths.h"

#if defined(TESSALO_PLAIN_SCANS)
namespace fast_scan = plain_scan;
#elif defined(__SSE2__)
namespace fast_scan = sse2_scan;
#else
namespace fast_scan = word_scan;
#endif

using fast_scan::CountToNul;
using fast_scan::FindEither;
using fast_scan::NarrowAscii;
using fast_scan::WidenAscii;
