// Runs a program on a terminal of its own (a pty in raw mode, so that the bytes come as the
// program's side wrote them) and collects everything written to that terminal.
#pragma once

#include <string>
#include <vector>

struct TerminalRun {
    std::string shown;  // every byte written to the terminal
    int status = -1;    // the exit status, or -1 when the process did not exit normally
    bool timedOut = false;
    bool programEnded = false;  // whether the program itself had ended when the run did
};

// `argv` is passed as it is, argument 0 included. The terminal is `columns` wide; the run ends
// when every holder of the terminal has closed it, or times out after `seconds`: a limit that only
// stops a hung run, the program's or whatever still holds the terminal after it.
TerminalRun RunOnTerminal(const std::vector<std::string>& argv, unsigned short columns,
                          int seconds);
