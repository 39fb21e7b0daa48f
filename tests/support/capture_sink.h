// An output stream for the echo logic that keeps everything it is given, in order.
#pragma once

#include <cstddef>
#include <string>

#include "echo/sink.h"

struct CaptureSink {
    std::u16string units;  // what the wide calls received
    std::string narrow;    // what the narrow line writer received, its line feed included

    void PutUnit(char16_t unit) { units.push_back(unit); }
    void PutRun(const char16_t* run, std::size_t count) { units.append(run, count); }
    void PutLine(const char* line) {
        narrow += line;
        narrow += '\n';
    }
};
static_assert(EchoSink<CaptureSink>);
