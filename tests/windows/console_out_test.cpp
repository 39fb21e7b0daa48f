// The console sink's calls, seen through a recorder linked in place of the one WriteConsoleW call:
// what reaches a console is tested by the pty tests, how it is cut into calls only here. Under Wine
// no sanitizer runs: a store past the end of the buffer shows in the guard units after it.
#include "platform/windows/console_out.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "echo/usage.h"
#include "platform/utf8.h"
#include "platform/windows/console_write.h"
#include "support/row_name.h"
#include "support/sink_pieces.h"
#include "support/usage_crlf.h"
#include "windows/call_recorder.h"

using ConsoleRecorder = CallRecorder<char16_t>;
using ConsoleRecording = CallRecording<char16_t>;

DWORD WriteConsoleChunk(HANDLE /*console*/, const wchar_t* units, DWORD count, DWORD& written) {
    return ConsoleRecorder::Shared().Record(reinterpret_cast<const char16_t*>(units), count,
                                            written, ERROR_INVALID_HANDLE);
}

namespace {

// The most units one call carries: what an older console's 64 KB heap takes in one call.
constexpr std::size_t kChunk = 8192;
const std::u16string kPair = u"\U0001F600";

// The calls for `message` given unit by unit; given as one run instead, it must make the same.
std::vector<std::u16string> Write(const std::u16string& message) {
    std::vector<std::u16string> calls;
    {
        const ConsoleRecording recording;
        WindowsConsoleOut byUnit(nullptr);
        for (const char16_t unit : message) {
            byUnit.PutUnit(unit);
        }
        EXPECT_EQ(byUnit.Finish(), 0u);
        calls = recording->calls;
    }
    const ConsoleRecording recording;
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
    testing::Values(
        ChunkCase{"Short", u"hi\n", {4}},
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
        ChunkCase{"OneUnitShort", std::u16string(kChunk - 1, u'a'), {kChunk - 1}},
        ChunkCase{"EscapeAtTheBoundary", std::u16string(kChunk, u'a') + u"\xDC80", {kChunk, 1}},
        ChunkCase{"LineEndSuffixEndingAtTheBoundary",
                  std::u16string(kChunk - 3, u'a') + u"CR\n",
                  {kChunk, 1}},
        ChunkCase{"LineEndSuffixAcrossTheBoundary",
                  std::u16string(kChunk - 2, u'a') + u"CR\n",
                  {kChunk, 2}},
        ChunkCase{"NearTheLongestCommandLine",
                  std::u16string(30000, u'x'),
                  {kChunk, kChunk, kChunk, 30000 - 3 * kChunk}}),
    RowName<ChunkCase>);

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

// A console that takes 1,000 units of each call: the rest goes in the next call, offered whole.
// No two units of the message are alike, so a sink that sends some again or skips some shows.
TEST(ConsoleOut, WhatAConsoleLeavesIsWrittenNext) {
    const ConsoleRecording recording;
    ConsoleRecorder::Shared().takeAtMost = 1000;
    WindowsConsoleOut out(nullptr);
    std::u16string message;
    for (std::size_t i = 0; i < 3 * kChunk; ++i) {
        message += static_cast<char16_t>(0x1000 + i);
    }
    out.PutRun(message.data(), message.size());
    EXPECT_EQ(out.Finish(), 0u);
    EXPECT_TRUE(Joined(ConsoleRecorder::Shared().calls) == message);
    std::vector<std::size_t> offers;
    for (int chunk = 0; chunk < 3; ++chunk) {
        for (std::size_t left = kChunk; left > 0; left -= std::min<std::size_t>(left, 1000)) {
            offers.push_back(left);
        }
    }
    EXPECT_EQ(ConsoleRecorder::Shared().offers, offers);
}

// A console whose call succeeds but takes nothing would take nothing if asked again: the write
// ends there, with an error, and nothing more is tried.
TEST(ConsoleOut, AConsoleThatTakesNothingEndsTheWrite) {
    const ConsoleRecording recording;
    ConsoleRecorder::Shared().takeAtMost = 0;
    ConsoleRecorder::Shared().failOnCall = 1;  // ends a sink that would ask again, not hangs it
    WindowsConsoleOut out(nullptr);
    const std::u16string message(3 * kChunk, u'z');
    out.PutRun(message.data(), message.size());
    EXPECT_EQ(out.Finish(), static_cast<DWORD>(ERROR_WRITE_FAULT));
    EXPECT_EQ(ConsoleRecorder::Shared().offers, std::vector<std::size_t>{kChunk});
}

TEST(ConsoleOut, NothingIsWrittenAfterAFailedCall) {
    const ConsoleRecording recording;
    ConsoleRecorder::Shared().failOnCall = 0;
    WindowsConsoleOut out(nullptr);
    const std::u16string message(3 * kChunk, u'z');
    out.PutRun(message.data(), message.size());
    EXPECT_EQ(out.Finish(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(ConsoleRecorder::Shared().calls.size(), 1u);
}

TEST(ConsoleOut, TheUsageLinesEndInCarriageReturnAndLineFeed) {
    const ConsoleRecording recording;
    WindowsConsoleOut out(nullptr);
    out.PutLine("one\ntwo");
    EXPECT_EQ(out.Finish(), 0u);
    EXPECT_TRUE(Joined(ConsoleRecorder::Shared().calls) == u"one\r\ntwo\r\n");
}

TEST(ConsoleOut, TheUsageTextGoesOutInOneCall) {
    const ConsoleRecording recording;
    WindowsConsoleOut out(nullptr);
    out.PutLine(UsageText);
    EXPECT_EQ(out.Finish(), 0u);
    // The usage text is ASCII: its units are its bytes.
    const std::string expected = UsageWithCrLf();
    ASSERT_EQ(ConsoleRecorder::Shared().calls.size(), 1u);
    EXPECT_TRUE(ConsoleRecorder::Shared().calls[0] ==
                std::u16string(expected.begin(), expected.end()));
}

// A buffer of one chunk for the sink, with guard units after it that must stay as they were.
class GuardedChunk {
  public:
    std::span<wchar_t> Chunk() { return {memory_.data(), kChunk}; }
    bool Intact() const {
        return std::all_of(memory_.begin() + kChunk, memory_.end(),
                           [](wchar_t u) { return u == L'G'; });
    }

  private:
    std::vector<wchar_t> memory_ = std::vector<wchar_t>(kChunk + 32, L'G');
};

using Edge = EdgeKind<std::u16string>;

class ConsoleChunkEdge : public testing::TestWithParam<Edge> {};

// A dozen units of the kind after a run that ends anywhere from 6 units before the chunk's edge to
// right on it: the units as they are, no call larger than a chunk, every call but the last a whole
// chunk, or one unit less where that would end it between the halves of a pair, and nothing stored
// past the buffer.
TEST_P(ConsoleChunkEdge, FillsEveryChunkAndNeverSplitsAPair) {
    const Edge& kind = GetParam();
    for (std::size_t lead = kChunk - 6; lead <= kChunk; ++lead) {
        const ConsoleRecording recording;
        GuardedChunk buffer;
        const auto [pieces, expected] = EdgeMessage(kind, lead);
        {
            WindowsConsoleOut out(nullptr, buffer.Chunk());
            EXPECT_EQ(PutAll(out, pieces), 0u);
        }
        ASSERT_TRUE(buffer.Intact()) << "after " << lead;
        const std::vector<std::u16string>& calls = ConsoleRecorder::Shared().calls;
        ASSERT_FALSE(calls.empty());
        for (std::size_t i = 0; i + 1 < calls.size(); ++i) {
            const bool pairAhead = IsHighSurrogate(calls[i + 1].front());
            EXPECT_TRUE(calls[i].size() == kChunk || (calls[i].size() == kChunk - 1 && pairAhead))
                << "call " << i << " of " << calls[i].size() << " units after " << lead;
            EXPECT_FALSE(IsHighSurrogate(calls[i].back()) && IsLowSurrogate(calls[i + 1].front()))
                << "after " << lead;
        }
        EXPECT_LE(calls.back().size(), kChunk);
        EXPECT_TRUE(Joined(calls) == expected) << "after " << lead;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ConsoleChunkEdge,
    testing::Values(Edge{"AsciiUnits", u"\x7F", Way::kUnits, u"\x7F"},
                    Edge{"AsciiRuns", u"abc", Way::kRun, u"abc"},
                    Edge{"LineFeedUnits", u"\n", Way::kUnits, u"\r\n"},
                    Edge{"LineFeedRuns", u"a\n", Way::kRun, u"a\r\n"},
                    // An escaped invalid byte, a lone low surrogate that the console gets as it is.
                    Edge{"EscapedByteUnits", u"\\\xDC80", Way::kUnits, u"\\\xDC80"},
                    Edge{"EscapedByteRuns", u"\xDCFF", Way::kRun, u"\xDCFF"},
                    Edge{"OtherUnits", u"\u00E9\uFFFF", Way::kUnits, u"\u00E9\uFFFF"},
                    Edge{"PairUnits", u"\U00010000", Way::kUnits, u"\U00010000"},
                    Edge{"PairRuns", u"\U0010FFFF", Way::kRun, u"\U0010FFFF"},
                    Edge{"PairHighAlone", u"\U0001F600", Way::kFirstAlone, u"\U0001F600"},
                    Edge{"PairLowAlone", u"\U0001F600", Way::kLastAlone, u"\U0001F600"},
                    Edge{"PairsAndASingleUnit", u"\U0001F600\U0001F600y", Way::kRun,
                         u"\U0001F600\U0001F600y"},
                    Edge{"LoneHighUnits", u"\xDBFF\n", Way::kUnits, u"\xDBFF\r\n"},
                    Edge{"LoneHighRuns", u"\xD800x", Way::kRun, u"\xD800x"},
                    Edge{"LineEndSuffix", u"CR\n", Way::kRun, u"CR\r\n"},
                    Edge{"Lines", u"ab", Way::kLine, u"ab\r\n"}),
    RowName<Edge>);

}  // namespace
