// The byte sink's calls, seen through a recorder linked in place of the one WriteFile call and the
// pause: no call may carry more than the sink's buffer holds, whatever the characters at its end,
// none but the last is cut before the buffer is as full as it can be, and a pipe in no-wait mode
// that takes nothing is waited for. Under Wine no sanitizer runs: a store past the end of the
// buffer shows in the guard bytes after it.
#include "platform/windows/byte_out.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "echo/usage.h"
#include "platform/windows/byte_write.h"
#include "support/block_edge.h"
#include "support/row_name.h"
#include "support/sink_pieces.h"
#include "support/usage_crlf.h"
#include "windows/call_recorder.h"

using ByteRecorder = CallRecorder<char>;
using ByteRecording = CallRecording<char>;

DWORD WriteByteChunk(HANDLE /*handle*/, const char* bytes, DWORD count, DWORD& written) {
    return ByteRecorder::Shared().Record(bytes, count, written, ERROR_BROKEN_PIPE);
}

// The handle a test gives the sink to play a pipe in no-wait mode; any other plays a file.
const HANDLE kNoWaitPipe = reinterpret_cast<HANDLE>(std::intptr_t{1});

bool IsNoWaitPipe(HANDLE handle) {
    return handle == kNoWaitPipe;
}

void PauseForPipe(DWORD milliseconds) {
    ByteRecorder::Shared().Pause(milliseconds);
}

namespace {

constexpr std::size_t kCapacity = WindowsByteOut::kCapacity;

std::string Joined(const std::vector<std::string>& calls) {
    std::string all;
    for (const std::string& call : calls) {
        all += call;
    }
    return all;
}

TEST(ByteOut, NoCallCarriesMoreThanTheBuffer) {
    // Each character of two, three and four bytes, and a line end of two, at every offset around
    // the end of the buffer.
    const std::vector<std::pair<std::u16string, std::string>> characters = {
        {u"\u00E9", "\xC3\xA9"},
        {u"\u4E2D", "\xE4\xB8\xAD"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\n", "\r\n"}};
    for (const auto& [units, utf8] : characters) {
        for (std::size_t lead = kCapacity - 9; lead <= kCapacity; ++lead) {
            const ByteRecording recording;
            WindowsByteOut out(nullptr);
            std::string expected(lead, 'x');
            for (std::size_t i = 0; i < lead; ++i) {
                out.PutUnit(u'x');
            }
            for (int i = 0; i < 4; ++i) {
                out.PutRun(units.data(), units.size());
                expected += utf8;
            }
            EXPECT_EQ(out.Finish(), 0u);
            for (const std::string& call : ByteRecorder::Shared().calls) {
                EXPECT_LE(call.size(), kCapacity) << utf8.size() << " bytes after " << lead;
            }
            EXPECT_TRUE(Joined(ByteRecorder::Shared().calls) == expected)
                << utf8.size() << " bytes after " << lead;
        }
    }
}

TEST(ByteOut, NothingIsWrittenAfterAFailedCall) {
    const ByteRecording recording;
    ByteRecorder::Shared().failOnCall = 1;
    WindowsByteOut out(nullptr);
    const std::u16string message(3 * kCapacity, u'z');
    out.PutRun(message.data(), message.size());
    EXPECT_EQ(out.Finish(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_EQ(ByteRecorder::Shared().calls.size(), 2u);
}

// One call of the sink to a pipe in no-wait mode: what it offered, what the pipe took, and the
// pause that followed, 0 where there was none.
struct Try {
    std::size_t offered;
    std::size_t taken;
    DWORD pause;
};

struct FullPipeCase {
    const char* name;
    std::size_t readEvery;
    bool wholeOrNothing;
    std::vector<Try> tries;
};

void PrintTo(const FullPipeCase& c, std::ostream* os) {
    *os << c.name;
}

class NoWaitPipe : public testing::TestWithParam<FullPipeCase> {};

// A message of 10,000 bytes into a pipe of 4,096 whose reader empties it before every
// readEvery-th call, the first included. Each try that the pipe takes nothing from is followed by
// a pause, which doubles from 1 ms up to 32 ms, and the next try offers half as much (rounded up);
// after any progress the pause is 1 ms again and the offer the whole rest.
TEST_P(NoWaitPipe, IsWaitedForUntilTheWholeMessageIsIn) {
    const FullPipeCase& c = GetParam();
    const ByteRecording recording;
    ByteRecorder::Shared().pipeSize = 4096;
    ByteRecorder::Shared().readEvery = c.readEvery;
    ByteRecorder::Shared().wholeOrNothing = c.wholeOrNothing;
    // Ends a sink that would go on offering what the pipe never takes, instead of hanging.
    ByteRecorder::Shared().failOnCall = 300;
    WindowsByteOut out(kNoWaitPipe);
    std::string message(10000, 'w');
    for (std::size_t i = 0; i < message.size(); i += 7) {
        message[i] = static_cast<char>('a' + i % 26);
    }
    const std::u16string units(message.begin(), message.end());
    out.PutRun(units.data(), units.size());
    EXPECT_EQ(out.Finish(), 0u);
    const ByteRecorder& recorder = ByteRecorder::Shared();
    EXPECT_TRUE(Joined(recorder.calls) == message);
    std::vector<std::size_t> offered;
    std::vector<std::size_t> taken;
    std::vector<DWORD> pauses;
    std::string order;
    for (const Try& t : c.tries) {
        offered.push_back(t.offered);
        taken.push_back(t.taken);
        order += 'w';
        if (t.pause != 0) {
            pauses.push_back(t.pause);
            order += 'p';
        }
    }
    std::vector<std::size_t> takenNow;
    for (const std::string& call : recorder.calls) {
        takenNow.push_back(call.size());
    }
    EXPECT_EQ(recorder.offers, offered);
    EXPECT_EQ(takenNow, taken);
    EXPECT_EQ(recorder.pauses, pauses);
    EXPECT_EQ(recorder.order, order);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoWaitPipe,
    testing::Values(
        // What Windows does: as much of a write as fits, then nothing until the reader reads.
        FullPipeCase{"TakesWhatFits",
                     4,
                     false,
                     {{10000, 4096, 0},
                      {5904, 0, 1},
                      {2952, 0, 2},
                      {1476, 0, 4},
                      {738, 738, 0},  // read before
                      {5166, 3358, 0},
                      {1808, 0, 1},
                      {904, 0, 2},
                      {452, 452, 0},  // read before
                      {1356, 1356, 0}}},
        // Long enough for the pause to reach its longest and stay there.
        FullPipeCase{"TakesWhatFitsForASlowReader",
                     8,
                     false,
                     {{10000, 4096, 0},
                      {5904, 0, 1},
                      {2952, 0, 2},
                      {1476, 0, 4},
                      {738, 0, 8},
                      {369, 0, 16},
                      {185, 0, 32},
                      {93, 0, 32},
                      {47, 47, 0},  // read before
                      {5857, 4049, 0},
                      {1808, 0, 1},
                      {904, 0, 2},
                      {452, 0, 4},
                      {226, 0, 8},
                      {113, 0, 16},
                      {57, 0, 32},
                      {29, 29, 0},  // read before
                      {1779, 1779, 0}}},
        // What Wine does: a write that does not fit whole takes nothing, even in an empty pipe.
        FullPipeCase{"TakesAWriteWholeOrNothing",
                     4,
                     true,
                     {{10000, 0, 1},
                      {5000, 0, 2},
                      {2500, 2500, 0},
                      {7500, 0, 1},
                      {3750, 3750, 0},  // read before
                      {3750, 0, 1},
                      {1875, 0, 2},
                      {938, 0, 4},
                      {469, 469, 0},  // read before
                      {3281, 3281, 0}}},
        FullPipeCase{"TakesAWriteWholeOrNothingForASlowReader",
                     8,
                     true,
                     {{10000, 0, 1},
                      {5000, 0, 2},
                      {2500, 2500, 0},
                      {7500, 0, 1},
                      {3750, 0, 2},
                      {1875, 0, 4},
                      {938, 938, 0},
                      {6562, 0, 1},
                      {3281, 3281, 0},  // read before
                      {3281, 0, 1},
                      {1641, 0, 2},
                      {821, 0, 4},
                      {411, 411, 0},
                      {2870, 0, 1},
                      {1435, 0, 2},
                      {718, 0, 4},
                      {359, 359, 0},  // read before
                      {2511, 2511, 0}}}),
    RowName<FullPipeCase>);

TEST(ByteOut, APipeThatBreaksWhileWaitedForIsAFailedWrite) {
    const ByteRecording recording;
    ByteRecorder::Shared().pipeSize = 4096;
    ByteRecorder::Shared().readEvery = 100;
    ByteRecorder::Shared().failOnCall = 3;
    WindowsByteOut out(kNoWaitPipe);
    const std::u16string message(3 * kCapacity, u'z');
    out.PutRun(message.data(), message.size());
    EXPECT_EQ(out.Finish(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    // 4,096 bytes, the pipe full twice, then broken: nothing is tried after that.
    EXPECT_EQ(ByteRecorder::Shared().calls.size(), 4u);
}

// A file, a disk or a pipe that waits by itself: one that takes nothing will not take more if
// asked again.
TEST(ByteOut, AnythingElseThatTakesNothingIsAWriteFault) {
    const ByteRecording recording;
    ByteRecorder::Shared().takeAtMost = 0;
    ByteRecorder::Shared().failOnCall = 20;  // ends a sink that would wait for it
    WindowsByteOut out(nullptr);
    out.PutRun(u"hello", 5);
    EXPECT_EQ(out.Finish(), static_cast<DWORD>(ERROR_WRITE_FAULT));
    EXPECT_EQ(ByteRecorder::Shared().order, "w");
}

constexpr std::size_t kBlock = 32 * 1024;  // the most one call carries
// A block goes out early only when fewer bytes are left than one unit may need.
constexpr std::size_t kUnitRoom = 8;

// A buffer of one block for the sink, with guard bytes after it that must stay as they were.
class GuardedBlock {
  public:
    std::span<char> Block() { return {memory_.data(), kBlock}; }
    bool Intact() const {
        return std::all_of(memory_.begin() + kBlock, memory_.end(),
                           [](char c) { return c == 'G'; });
    }

  private:
    std::vector<char> memory_ = std::vector<char>(kBlock + 64, 'G');
};

using Edge = EdgeKind<std::string>;

class ByteBlockEdge : public testing::TestWithParam<Edge> {};

// Every kind of unit at the block's edge (support/block_edge.h), and nothing stored past the block.
TEST_P(ByteBlockEdge, FillsEveryBlockAndNoMore) {
    ExpectEveryBlockFilled(GetParam(), kBlock, kUnitRoom, [](const std::vector<Piece>& pieces) {
        const ByteRecording recording;
        GuardedBlock buffer;
        {
            WindowsByteOut out(nullptr, buffer.Block());
            EXPECT_EQ(PutAll(out, pieces), 0u);
        }
        EXPECT_TRUE(buffer.Intact()) << "a store past the block";
        return ByteRecorder::Shared().calls;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ByteBlockEdge,
    testing::Values(
        // The highest ASCII unit: alone, the renderer's escapes such as \t and \\ go this way.
        Edge{"AsciiUnits", u"\x7F", Way::kUnits, "\x7F"},
        Edge{"AsciiRuns", u"\x7F\x7F\x7F", Way::kRun, "\x7F\x7F\x7F"},
        Edge{"LineFeedUnits", u"\n", Way::kUnits, "\r\n"},
        Edge{"LineFeedRuns", u"a\n", Way::kRun, "a\r\n"},
        // An escaped invalid byte, which Windows writes as U+FFFD: as an escape writes it, and in
        // a run.
        Edge{"EscapedByteUnits", u"\\\xDC80", Way::kUnits, "\\\xEF\xBF\xBD"},
        Edge{"EscapedByteRuns", u"\xDCFF", Way::kRun, "\xEF\xBF\xBD"},
        Edge{"TwoByteUnits", u"\u0080", Way::kUnits, "\xC2\x80"},
        Edge{"TwoByteRuns", u"\u07FF", Way::kRun, "\xDF\xBF"},
        Edge{"ThreeByteUnits", u"\u0800", Way::kUnits, "\xE0\xA0\x80"},
        Edge{"ThreeByteRuns", u"\uFFFF", Way::kRun, "\xEF\xBF\xBF"},
        Edge{"FourByteUnits", u"\U00010000", Way::kUnits, "\xF0\x90\x80\x80"},
        Edge{"FourByteRuns", u"\U0010FFFF", Way::kRun, "\xF4\x8F\xBF\xBF"},
        Edge{"FourByteHighAlone", u"\U0001F600", Way::kFirstAlone, "\xF0\x9F\x98\x80"},
        Edge{"FourByteLowAlone", u"\U0001F600", Way::kLastAlone, "\xF0\x9F\x98\x80"},
        // A lone high surrogate, U+FFFD once the unit after it is seen: the most one unit makes.
        Edge{"LoneHighUnits", u"\xDBFF\n", Way::kUnits, "\xEF\xBF\xBD\r\n"},
        Edge{"LoneHighRuns", u"\xD800x", Way::kRun, "\xEF\xBF\xBDx"},
        Edge{"LoneHighThenAsciiAlone", u"\xD800x", Way::kLastAlone, "\xEF\xBF\xBDx"},
        Edge{"LineEndSuffix", u"CR\n", Way::kRun, "CR\r\n"},
        Edge{"Lines", u"ab", Way::kLine, "ab\r\n"}),
    RowName<Edge>);

struct BlockCase {
    const char* name;
    std::vector<Piece> pieces;
    std::string bytes;
    std::vector<std::size_t> calls;  // the size of each call, in order
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

class ByteBlocks : public testing::TestWithParam<BlockCase> {};

// Through the sink's own buffer from the heap.
TEST_P(ByteBlocks, AreWrittenThus) {
    const ByteRecording recording;
    WindowsByteOut out(nullptr);
    EXPECT_EQ(PutAll(out, GetParam().pieces), 0u);
    std::vector<std::size_t> sizes;
    for (const std::string& call : ByteRecorder::Shared().calls) {
        sizes.push_back(call.size());
    }
    EXPECT_EQ(sizes, GetParam().calls);
    EXPECT_TRUE(Joined(ByteRecorder::Shared().calls) == GetParam().bytes);
}

std::string Xs(std::size_t count) {
    return std::string(count, 'x');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ByteBlocks,
    testing::Values(
        BlockCase{"Nothing", {}, "", {}}, BlockCase{"Short", {{u"hi\n", Way::kRun}}, "hi\r\n", {4}},
        BlockCase{"UsageTextInOneCall",
                  {{Units(UsageText), Way::kLine}},
                  UsageWithCrLf(),
                  {UsageWithCrLf().size()}},
        BlockCase{"RunOneUnitShortOfTheEdge", {Ascii(kBlock - 1)}, Xs(kBlock - 1), {kBlock - 1}},
        BlockCase{"RunEndingAtTheEdge", {Ascii(kBlock)}, Xs(kBlock), {kBlock}},
        BlockCase{"RunOneUnitPastTheEdge", {Ascii(kBlock + 1)}, Xs(kBlock + 1), {kBlock, 1}},
        BlockCase{"UnitsOneUnitShortOfTheEdge",
                  {Ascii(kBlock - 1, Way::kUnits)},
                  Xs(kBlock - 1),
                  {kBlock - 1}},
        BlockCase{"UnitsEndingAtTheEdge", {Ascii(kBlock, Way::kUnits)}, Xs(kBlock), {kBlock}},
        BlockCase{"UnitsOneUnitPastTheEdge",
                  {Ascii(kBlock + 1, Way::kUnits)},
                  Xs(kBlock + 1),
                  {kBlock, 1}},
        BlockCase{"ThreeBlocksAndABit",
                  {Ascii(3 * kBlock + 5)},
                  Xs(3 * kBlock + 5),
                  {kBlock, kBlock, kBlock, 5}},
        // After a character of more than one unit, ASCII units fill the block again to its edge.
        BlockCase{"UnitsAfterAPairOfUnits",
                  {{u"\U0001F600", Way::kUnits}, Ascii(kBlock - 3, Way::kUnits)},
                  "\xF0\x9F\x98\x80" + Xs(kBlock - 3),
                  {kBlock, 1}},
        BlockCase{"UnitsAfterALoneHighSurrogate",
                  {{u"\xD800x", Way::kUnits}, Ascii(kBlock - 3, Way::kUnits)},
                  "\xEF\xBF\xBDx" + Xs(kBlock - 3),
                  {kBlock, 1}},
        // A unit that would cross the edge starts the next block.
        BlockCase{"LineFeedWhereOneIsLeft",
                  {Ascii(kBlock - 1, Way::kUnits), {u"\n", Way::kUnits}},
                  Xs(kBlock - 1) + "\r\n",
                  {kBlock - 1, 2}},
        BlockCase{"LineFeedWhereEightAreLeft",
                  {Ascii(kBlock - 8), {u"\n", Way::kRun}},
                  Xs(kBlock - 8) + "\r\n",
                  {kBlock - 6}},
        BlockCase{"EscapeAtTheEdge",
                  {Ascii(kBlock, Way::kUnits), {u"\xDC80", Way::kUnits}},
                  Xs(kBlock) + "\xEF\xBF\xBD",
                  {kBlock, 3}},
        BlockCase{"LineEndSuffixWhereThreeAreLeft",
                  {Ascii(kBlock - 3), {u"CR\n", Way::kRun}},
                  Xs(kBlock - 3) + "CR\r\n",
                  {kBlock - 3, 4}},
        BlockCase{"LineAcrossTheEdge",
                  {Ascii(kBlock - 3), {u"abcdef", Way::kLine}},
                  Xs(kBlock - 3) + "abcdef\r\n",
                  {kBlock, 5}},
        // Finished while a high surrogate waits for its other half.
        BlockCase{"HighSurrogateLeftAtTheEnd", {{u"a\xDBFF", Way::kRun}}, "a\xEF\xBF\xBD", {4}},
        BlockCase{"HighSurrogateUnitLeftAtTheEnd",
                  {Ascii(kBlock - 9), {u"\xD800", Way::kUnits}},
                  Xs(kBlock - 9) + "\xEF\xBF\xBD",
                  {kBlock - 6}}),
    RowName<BlockCase>);

}  // namespace
