// The console sink's calls, seen through a recorder linked in place of the one WriteConsoleW call:
// what reaches a console is tested by the pty tests, how it is cut into calls only here.
#include "platform/windows/console_out.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/utf8.h"
#include "platform/windows/console_write.h"
#include "windows/call_recorder.h"

using ConsoleRecorder = CallRecorder<char16_t>;

DWORD WriteConsoleChunk(HANDLE /*console*/, const wchar_t* units, DWORD count, DWORD& written) {
    return ConsoleRecorder::Shared().Record(reinterpret_cast<const char16_t*>(units), count,
                                            written, ERROR_INVALID_HANDLE);
}

namespace {

constexpr std::size_t kChunk = WindowsConsoleOut::kChunk;
const std::u16string kPair = u"\U0001F600";

// The calls for `message` given unit by unit; given as one run instead, it must make the same.
std::vector<std::u16string> Write(const std::u16string& message) {
    ConsoleRecorder::Shared() = ConsoleRecorder{};
    WindowsConsoleOut byUnit(nullptr);
    for (const char16_t unit : message) {
        byUnit.PutUnit(unit);
    }
    EXPECT_EQ(byUnit.Finish(), 0u);
    const std::vector<std::u16string> calls = ConsoleRecorder::Shared().calls;
    ConsoleRecorder::Shared() = ConsoleRecorder{};
    WindowsConsoleOut asRun(nullptr);
    asRun.PutRun(message.data(), message.size());
    EXPECT_EQ(asRun.Finish(), 0u);
    EXPECT_TRUE(ConsoleRecorder::Shared().calls == calls);
    return calls;
}

std::u16string Joined(const std::vector<std::u16string>& calls) {
    std::u16string all;
    for (const std::u16string& call : calls) {
        all += call;
    }
    return all;
}

struct ChunkCase {
    const char* name;
    std::u16string message;
    std::vector<std::size_t> callSizes;
};

void PrintTo(const ChunkCase& c, std::ostream* os) {
    *os << c.name;
}

class ConsoleChunks : public testing::TestWithParam<ChunkCase> {};

TEST_P(ConsoleChunks, CutsTheOutputHere) {
    const std::vector<std::u16string> calls = Write(GetParam().message);
    std::vector<std::size_t> sizes;
    for (const std::u16string& call : calls) {
        sizes.push_back(call.size());
    }
    EXPECT_EQ(sizes, GetParam().callSizes);
    std::u16string expected;
    for (const char16_t unit : GetParam().message) {
        expected += unit == u'\n' ? u"\r\n" : std::u16string(1, unit);
    }
    EXPECT_TRUE(Joined(calls) == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleChunks,
    testing::Values(ChunkCase{"Short", u"hi\n", {4}},
                    ChunkCase{"ExactlyOneChunk", std::u16string(kChunk, u'a'), {kChunk}},
                    ChunkCase{"OneUnitMore", std::u16string(kChunk + 1, u'a'), {kChunk, 1}},
                    ChunkCase{"PairStraddlingTheBoundary",
                              std::u16string(kChunk - 1, u'a') + kPair + u"b",
                              {kChunk - 1, 3}},
                    ChunkCase{"PairEndingAtTheBoundary",
                              std::u16string(kChunk - 2, u'a') + kPair + u"b",
                              {kChunk, 1}},
                    ChunkCase{"LoneHighSurrogateAtTheBoundary",
                              std::u16string(kChunk - 1, u'a') + u"\xD800x",
                              {kChunk - 1, 2}},
                    ChunkCase{"LoneHighSurrogateAtTheEnd", u"a\xD800", {2}},
                    ChunkCase{"LineFeedBecomingTwoUnitsAtTheBoundary",
                              std::u16string(kChunk - 1, u'a') + u"\nb",
                              {kChunk, 2}},
                    ChunkCase{"NearTheLongestCommandLine",
                              std::u16string(30000, u'x'),
                              {kChunk, kChunk, kChunk, 30000 - 3 * kChunk}}),
    [](const testing::TestParamInfo<ChunkCase>& info) { return info.param.name; });

TEST(ConsoleOut, NoCallEndsBetweenTheHalvesOfAPair) {
    std::u16string message;
    for (std::size_t i = 0; message.size() < 5 * kChunk; ++i) {
        message += i % 7 == 0 ? kPair : i % 11 == 0 ? u"\n" : u"x";
    }
    const std::vector<std::u16string> calls = Write(message);
    for (const std::u16string& call : calls) {
        EXPECT_LE(call.size(), kChunk);
        EXPECT_FALSE(IsHighSurrogate(call.back()));
        EXPECT_FALSE(IsLowSurrogate(call.front()));
    }
    EXPECT_EQ(Joined(calls).size(), message.size() + static_cast<std::size_t>(std::count(
                                                         message.begin(), message.end(), u'\n')));
}

TEST(ConsoleOut, WhatAConsoleLeavesIsWrittenNext) {
    ConsoleRecorder::Shared() = ConsoleRecorder{};
    ConsoleRecorder::Shared().takeAtMost = 1000;
    WindowsConsoleOut out(nullptr);
    const std::u16string message(3 * kChunk, u'z');
    out.PutRun(message.data(), message.size());
    EXPECT_EQ(out.Finish(), 0u);
    EXPECT_TRUE(Joined(ConsoleRecorder::Shared().calls) == message);
}

TEST(ConsoleOut, NothingIsWrittenAfterAFailedCall) {
    ConsoleRecorder::Shared() = ConsoleRecorder{};
    ConsoleRecorder::Shared().failOnCall = 0;
    WindowsConsoleOut out(nullptr);
    const std::u16string message(3 * kChunk, u'z');
    out.PutRun(message.data(), message.size());
    EXPECT_EQ(out.Finish(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(ConsoleRecorder::Shared().calls.size(), 1u);
}

TEST(ConsoleOut, TheUsageLinesEndInCarriageReturnAndLineFeed) {
    ConsoleRecorder::Shared() = ConsoleRecorder{};
    WindowsConsoleOut out(nullptr);
    out.PutLine("one\ntwo");
    EXPECT_EQ(out.Finish(), 0u);
    EXPECT_TRUE(Joined(ConsoleRecorder::Shared().calls) == u"one\r\ntwo\r\n");
}

}  // namespace
