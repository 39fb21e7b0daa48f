// The raw command line of a POSIX process, which gets only its argument vector: the vector is
// quoted the way a Windows launcher quotes one, so that the Windows start-up would split the line
// back into the same vector.
#pragma once

#include <cstdint>
#include <string>

// An empty argument, or one holding a blank or a tab, is enclosed in double quotes. Every double
// quote gets a backslash before it, and the backslashes directly before it are doubled; inside
// enclosing quotes the backslashes at the end are doubled as well, so that the closing quote
// stays a closing quote. Backslashes anywhere else stand as they are.
void AppendQuotedArgument(std::u16string& line, const char16_t* argument);

// The program name is read back by a rule of its own: up to the closing quote when it begins with
// one, otherwise up to the first blank or tab, with no escapes. So a name that is empty or holds a
// blank or a tab is enclosed in double quotes, and every name stands as it is. No rule spells a
// name that holds a double quote; it is quoted as an argument.
void AppendProgramName(std::u16string& line, const char16_t* name);

// The program name, then the arguments, each quoted as above, joined by one blank. `units` is how
// many units the arguments hold together, when the caller knows it: room for them is taken at once.
std::u16string RebuildCommandLine(std::int32_t argc, const char16_t* const* argv,
                                  std::size_t units = 0);
