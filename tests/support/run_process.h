// Runs a program with exact argument bytes and collects its output and exit status.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

// Null sends standard output and standard error to /dev/null: for a program that may leave
// daemons behind that hold on to whatever pipes they inherit (Wine does).
enum class RunStdout { Pipe, DevFull, Closed, Null };

struct RunResult {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, or -1 when the process did not exit normally
};

// `argv` is passed as it is, argument 0 included; `input` is written to standard input.
RunResult RunProgram(const char* path, const std::vector<std::string>& argv,
                     RunStdout mode = RunStdout::Pipe, rlim_t memoryLimit = RLIM_INFINITY,
                     const std::string& input = "");
