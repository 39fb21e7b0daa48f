// The POSIX sink's writes and waits, seen through the stand-ins linked in place of write(2) and
// poll(2) (fd_recorder.h): how the output is cut into blocks at the 64 KiB edge, whatever unit
// straddles it, and what the sink does when the descriptor takes less, nothing, or fails. A store
// past the end of the block fails under the sanitizers at once, elsewhere when the test's
// allocation functions get the buffer back (support/allocation_probe.cpp).
#include "platform/posix/stdout.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "echo/usage.h"
#include "fd_recorder.h"
#include "support/block_edge.h"
#include "support/row_name.h"
#include "support/sink_pieces.h"

namespace {

constexpr std::size_t kBlock = 64 * 1024;  // the most one write carries
// A block goes out early only when fewer bytes are left than one unit may need.
constexpr std::size_t kUnitRoom = 8;

// The sink given `pieces`, then finished; its writes are in the shared recorder.
int Write(const std::vector<Piece>& pieces) {
    PosixStdout out(1);
    return PutAll(out, pieces);
}

using Edge = EdgeKind<std::string>;

class PosixBlockEdge : public testing::TestWithParam<Edge> {};

// Every kind of unit at the block's edge (support/block_edge.h).
TEST_P(PosixBlockEdge, FillsEveryBlockAndNoMore) {
    ExpectEveryBlockFilled(GetParam(), kBlock, kUnitRoom, [](const std::vector<Piece>& pieces) {
        const FdRecording recording(FdMode::kPlayed);
        EXPECT_EQ(Write(pieces), 0);
        std::vector<std::string> writes;
        for (const FdCall& call : FdRecorder::Shared().calls) {
            if (!call.poll) {
                writes.push_back(call.offered);
            }
        }
        return writes;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PosixBlockEdge,
    testing::Values(
        // The highest ASCII unit: alone, the renderer's escapes such as \t and \\ go this way.
        Edge{"AsciiUnits", u"\x7F", Way::kUnits, "\x7F"},
        Edge{"AsciiRuns", u"\x7F\x7F\x7F", Way::kRun, "\x7F\x7F\x7F"},
        // An invalid byte, as an escape (\ and the unit) writes it, and inside a run.
        Edge{"EscapedByteUnits", u"\\\xDC80", Way::kUnits, "\\\x80"},
        Edge{"EscapedByteRuns", u"\xDCFF", Way::kRun, "\xFF"},
        Edge{"TwoByteUnits", u"\u0080", Way::kUnits, "\xC2\x80"},
        Edge{"TwoByteRuns", u"\u07FF", Way::kRun, "\xDF\xBF"},
        Edge{"ThreeByteUnits", u"\u0800", Way::kUnits, "\xE0\xA0\x80"},
        Edge{"ThreeByteRuns", u"\uFFFF", Way::kRun, "\xEF\xBF\xBF"},
        Edge{"FourByteUnits", u"\U00010000", Way::kUnits, "\xF0\x90\x80\x80"},
        Edge{"FourByteRuns", u"\U0010FFFF", Way::kRun, "\xF4\x8F\xBF\xBF"},
        // A pair split as an escape splits it: the high surrogate alone, the low one in a run.
        Edge{"FourByteHighAlone", u"\U0001F600", Way::kFirstAlone, "\xF0\x9F\x98\x80"},
        Edge{"FourByteLowAlone", u"\U0001F600", Way::kLastAlone, "\xF0\x9F\x98\x80"},
        // A lone high surrogate, U+FFFD once the unit after it is seen.
        Edge{"LoneHighUnits", u"\xDBFFx", Way::kUnits, "\xEF\xBF\xBDx"},
        Edge{"LoneHighRuns", u"\xD800x", Way::kRun, "\xEF\xBF\xBDx"},
        Edge{"LoneHighThenAsciiAlone", u"\xD800x", Way::kLastAlone, "\xEF\xBF\xBDx"},
        Edge{"LineEndSuffix", u"CR\n", Way::kRun, "CR\n"},
        Edge{"Lines", u"ab", Way::kLine, "ab\n"}),
    RowName<Edge>);

struct BlockCase {
    const char* name;
    std::vector<Piece> pieces;
    std::string bytes;
    std::vector<std::size_t> writes;  // the size of each write, in order
};

void PrintTo(const BlockCase& c, std::ostream* os) {
    *os << c.name;
}

class PosixBlocks : public testing::TestWithParam<BlockCase> {};

TEST_P(PosixBlocks, AreWrittenThus) {
    const FdRecording recording(FdMode::kPlayed);
    EXPECT_EQ(Write(GetParam().pieces), 0);
    EXPECT_EQ(FdRecorder::Shared().WriteSizes(), GetParam().writes);
    EXPECT_TRUE(FdRecorder::Shared().Taken() == GetParam().bytes);
}

std::string Xs(std::size_t count) {
    return std::string(count, 'x');
}

const std::string kUsageLine = std::string(UsageText) + "\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, PosixBlocks,
    testing::Values(
        BlockCase{"Nothing", {}, "", {}}, BlockCase{"Short", {{u"hello", Way::kRun}}, "hello", {5}},
        BlockCase{"UsageTextInOneWrite",
                  {{Units(UsageText), Way::kLine}},
                  kUsageLine,
                  {kUsageLine.size()}},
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
        BlockCase{"UnitsAfterAPairEndingARun",
                  {{u"\U0001F600", Way::kFirstAlone}, Ascii(kBlock - 3, Way::kUnits)},
                  "\xF0\x9F\x98\x80" + Xs(kBlock - 3),
                  {kBlock, 1}},
        BlockCase{"UnitsAfterALoneHighSurrogate",
                  {{u"\xD800x", Way::kUnits}, Ascii(kBlock - 3, Way::kUnits)},
                  "\xEF\xBF\xBDx" + Xs(kBlock - 3),
                  {kBlock, 1}},
        // A character that would cross the edge starts the next block.
        BlockCase{"EscapeAtTheEdge",
                  {Ascii(kBlock, Way::kUnits), {u"\xDC80", Way::kUnits}},
                  Xs(kBlock) + "\x80",
                  {kBlock, 1}},
        BlockCase{"ThreeBytesWhereTwoAreLeft",
                  {Ascii(kBlock - 2, Way::kUnits), {u"\u0800", Way::kUnits}},
                  Xs(kBlock - 2) + "\xE0\xA0\x80",
                  {kBlock - 2, 3}},
        BlockCase{"ThreeBytesWhereEightAreLeft",
                  {Ascii(kBlock - 8), {u"\u0800", Way::kRun}},
                  Xs(kBlock - 8) + "\xE0\xA0\x80",
                  {kBlock - 5}},
        BlockCase{"LineEndSuffixWhereThreeAreLeft",
                  {Ascii(kBlock - 3), {u"CR\n", Way::kRun}},
                  Xs(kBlock - 3) + "CR\n",
                  {kBlock - 3, 3}},
        BlockCase{"LineAcrossTheEdge",
                  {Ascii(kBlock - 3), {u"abcdef", Way::kLine}},
                  Xs(kBlock - 3) + "abcdef\n",
                  {kBlock, 4}},
        // Finished while a high surrogate waits for its other half.
        BlockCase{"HighSurrogateLeftAtTheEnd", {{u"a\xDBFF", Way::kRun}}, "a\xEF\xBF\xBD", {4}},
        BlockCase{"HighSurrogateUnitLeftAtTheEnd",
                  {Ascii(kBlock - 9), {u"\xD800", Way::kUnits}},
                  Xs(kBlock - 9) + "\xEF\xBF\xBD",
                  {kBlock - 6}}),
    RowName<BlockCase>);

// How the sink answers a descriptor that takes less than it is given, nothing, or fails.
constexpr std::size_t kAnyPacket = ~std::size_t{0};

struct AnswerCase {
    const char* name;
    std::u16string message;          // given to the sink as one run
    std::string bytes;               // the message as UTF-8, written out
    std::vector<FdAnswer> writes{};  // the first writes' answers; after them each takes all
    std::vector<FdAnswer> polls{};   // the first waits' answers; after them each finds room
    std::size_t largestPacket = kAnyPacket;
    std::string kinds;                // w for each write, p for each wait
    std::vector<std::size_t> offers;  // what each write was given
    int error = 0;                    // what Finish returns
    std::size_t taken;                // how many of the bytes went out
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class PosixWrites : public testing::TestWithParam<AnswerCase> {};

TEST_P(PosixWrites, AnswerTheDescriptor) {
    const AnswerCase& c = GetParam();
    const FdRecording recording(FdMode::kPlayed);
    FdRecorder& recorder = FdRecorder::Shared();
    recorder.writes.assign(c.writes.begin(), c.writes.end());
    recorder.polls.assign(c.polls.begin(), c.polls.end());
    recorder.largestPacket = c.largestPacket;
    EXPECT_EQ(Write({{c.message, Way::kRun}}), c.error);
    EXPECT_EQ(recorder.Kinds(), c.kinds);
    EXPECT_EQ(recorder.WriteSizes(), c.offers);
    EXPECT_TRUE(recorder.Taken() == c.bytes.substr(0, c.taken));
}

// `count` times `text`.
template <typename Text>
Text Times(std::size_t count, const Text& text) {
    Text all;
    for (std::size_t i = 0; i < count; ++i) {
        all += text;
    }
    return all;
}

const std::u16string kPairs = Times(1500, std::u16string(u"\U0001F600"));
const std::string kPairsBytes = Times(1500, std::string("\xF0\x9F\x98\x80"));

INSTANTIATE_TEST_SUITE_P(
    Cases, PosixWrites,
    testing::Values(
        AnswerCase{.name = "PartOfAWriteTaken",
                   .message = u"abcdef",
                   .bytes = "abcdef",
                   .writes = {{2, 0}},
                   .kinds = "ww",
                   .offers = {6, 4},
                   .taken = 6},
        AnswerCase{.name = "InterruptedWriteIsRetried",
                   .message = u"abcdef",
                   .bytes = "abcdef",
                   .writes = {{-1, EINTR}},
                   .kinds = "ww",
                   .offers = {6, 6},
                   .taken = 6},
        // A non-blocking descriptor that is full is waited for, never asked again at once.
        AnswerCase{.name = "FullDescriptorIsWaitedFor",
                   .message = u"abcdef",
                   .bytes = "abcdef",
                   .writes = {{-1, EAGAIN}},
                   .kinds = "wpw",
                   .offers = {6, 6},
                   .taken = 6},
        AnswerCase{.name = "FullAgainAfterEachPart",
                   .message = u"abcdef",
                   .bytes = "abcdef",
                   .writes = {{2, 0}, {-1, EAGAIN}, {1, 0}, {-1, EAGAIN}, {-1, EAGAIN}},
                   .kinds = "wwpwwpwpw",
                   .offers = {6, 4, 4, 3, 3, 3},
                   .taken = 6},
        AnswerCase{.name = "InterruptedWaitIsResumed",
                   .message = u"abcdef",
                   .bytes = "abcdef",
                   .writes = {{-1, EAGAIN}},
                   .polls = {{-1, EINTR}, {-1, EINTR}},
                   .kinds = "wpppw",
                   .offers = {6, 6},
                   .taken = 6},
        AnswerCase{.name = "FailedWaitEndsTheOutput",
                   .message = u"abcdef",
                   .bytes = "abcdef",
                   .writes = {{-1, EAGAIN}},
                   .polls = {{-1, ENOMEM}},
                   .kinds = "wp",
                   .offers = {6},
                   .error = ENOMEM,
                   .taken = 0},
        // A device that takes nothing would be asked forever.
        AnswerCase{.name = "WriteOfNothingIsAnInputOutputError",
                   .message = u"abcdef",
                   .bytes = "abcdef",
                   .writes = {{0, 0}},
                   .kinds = "w",
                   .offers = {6},
                   .error = EIO,
                   .taken = 0},
        AnswerCase{.name = "FailedWriteIsReported",
                   .message = u"abcdef",
                   .bytes = "abcdef",
                   .writes = {{-1, EBADF}},
                   .kinds = "w",
                   .offers = {6},
                   .error = EBADF,
                   .taken = 0},
        AnswerCase{.name = "NothingIsWrittenAfterAFailedWrite",
                   .message = std::u16string(3 * kBlock, u'z'),
                   .bytes = std::string(3 * kBlock, 'z'),
                   .writes = {{static_cast<ssize_t>(kBlock), 0}, {-1, ENOSPC}},
                   .kinds = "ww",
                   .offers = {kBlock, kBlock},
                   .error = ENOSPC,
                   .taken = kBlock},
        // A packet socket: each refused packet is halved, to whole characters, until one fits.
        AnswerCase{.name = "PacketsOfWholeCharacters",
                   .message = kPairs,
                   .bytes = kPairsBytes,
                   .largestPacket = 1000,
                   .kinds = std::string(12, 'w'),
                   .offers = {6000, 3000, 1500, 748, 748, 748, 748, 748, 748, 748, 748, 16},
                   .taken = 6000},
        AnswerCase{.name = "PacketsOfOneByte",
                   .message = u"abcd",
                   .bytes = "abcd",
                   .largestPacket = 1,
                   .kinds = "wwwwww",
                   .offers = {4, 2, 1, 1, 1, 1},
                   .taken = 4},
        AnswerCase{.name = "PacketSmallerThanACharacter",
                   .message = u"\u00E9\u00E9\u00E9",
                   .bytes = "\xC3\xA9\xC3\xA9\xC3\xA9",
                   .largestPacket = 1,
                   .kinds = "ww",
                   .offers = {6, 2},
                   .error = EMSGSIZE,
                   .taken = 0}),
    RowName<AnswerCase>);

}  // namespace
