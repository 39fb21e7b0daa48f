// An argument vector over strings that the caller keeps: what an entry, the rebuilt line or
// exec takes.
#pragma once

#include <string>
#include <vector>

template <typename Char>
std::vector<const Char*> PointersTo(const std::vector<std::basic_string<Char>>& strings) {
    std::vector<const Char*> pointers;
    pointers.reserve(strings.size() + 1);  // room for the null that exec wants at the end
    for (const std::basic_string<Char>& s : strings) {
        pointers.push_back(s.c_str());
    }
    return pointers;
}
