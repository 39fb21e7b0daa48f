// The way the Windows C runtime's start-up splits a raw command line into its argument vector,
// written out here so that tests can hand the echo any line a Windows process could get.
//
// Program name: up to the first blank or tab outside double quotes; the quotes are dropped and
// backslashes are plain characters. Other arguments are separated by blanks and tabs outside
// quotes; 2n backslashes before a double quote give n backslashes and the quote opens or closes
// a quoted part, 2n+1 give n backslashes and a literal quote; inside a quoted part two double
// quotes give one literal quote; backslashes before anything else are plain characters.
#pragma once

#include <string>
#include <vector>

std::vector<std::u16string> SplitWindowsCommandLine(const std::u16string& line);
