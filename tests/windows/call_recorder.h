// A stand-in for one system write call, for tests that link it in place of the real one: keeps
// what each call was given, takes at most `takeAtMost` units of a call, and fails call number
// `failOnCall`.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

template <typename Char>
struct CallRecorder {
    std::vector<std::basic_string<Char>> calls;
    std::size_t takeAtMost = ~std::size_t{0};
    std::size_t failOnCall = ~std::size_t{0};

    // The one recorder of its kind, shared by the stand-in and the tests.
    static CallRecorder& Shared() {
        static CallRecorder recorder;
        return recorder;
    }

    // Returns 0, or `error` for the failing call; sets `written` as the real call would.
    DWORD Record(const Char* data, DWORD count, DWORD& written, DWORD error) {
        written = 0;
        if (calls.size() == failOnCall) {
            calls.emplace_back();
            return error;
        }
        const std::size_t taken = count < takeAtMost ? count : takeAtMost;
        calls.emplace_back(data, taken);
        written = static_cast<DWORD>(taken);
        return 0;
    }
};
