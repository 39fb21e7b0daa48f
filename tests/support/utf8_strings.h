// Whole strings through the program's UTF-8 layer, for tests.
#pragma once

#include <string>

std::u16string DecodeString(const std::string& bytes);
std::string EncodeString(const std::u16string& units, bool rawByteEscapes = true);
