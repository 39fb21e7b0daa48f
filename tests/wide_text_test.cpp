/*
 * Checks which buffers WideText takes, keeps and releases, along with the text it ends up holding.
 * A test opens a ProbeScope just before the call it studies and reads the counts through Probe()
 * while the scope is open; a scope given 0 makes the next allocation throw. StripPrefix has a
 * table with a row for each starting state and prefix, while the other tests each follow one short
 * sequence of calls.
 */
#include "text/wide_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "support/allocation_probe.h"
#include "support/row_name.h"

namespace {

// Gives an empty string both for no buffer and for a zero-length one, so tests that must tell
// these apart look at Data() as well. The null check is needed because std::u16string cannot be
// built from a null pointer.
std::u16string Content(const WideText& text) {
    return text.Data() == nullptr ? std::u16string() : std::u16string(text.Data());
}

TEST(WideText, CreationCopiesTheSourceIntoAnExactBuffer) {
    const char16_t source[] = u"a\u00e9\U0001F600";
    ProbeScope probe;
    WideText text(source);
    EXPECT_EQ(Content(text), source);
    EXPECT_NE(text.Data(), source);
    EXPECT_EQ(text.Length(), 4);  // the pair counts as two units
    EXPECT_EQ(Probe().allocations, 1);
    // One unit each for the first two characters, two for the pair and one for the NUL: 5 units,
    // 10 bytes.
    EXPECT_EQ(Probe().lastRequest, 5 * sizeof(char16_t));
}

// An empty text still owns a buffer holding just the NUL, unlike the state that Clear leaves.
TEST(WideText, EmptySourceGivesAZeroLengthBuffer) {
    WideText text(u"");
    EXPECT_EQ(text.Length(), 0);
    ASSERT_NE(text.Data(), nullptr);
    EXPECT_EQ(text.Data()[0], u'\0');
}

TEST(WideText, AssignReleasesTheOldBufferFirst) {
    WideText text(u"old");
    const char16_t* old = text.Data();
    {
        ProbeScope probe;
        text.Assign(u"new");
        EXPECT_EQ(Probe().releases, 1);
        EXPECT_EQ(Probe().lastReleased, old);
    }
    EXPECT_EQ(Content(text), u"new");
}

TEST(WideText, ClearLeavesNoBufferAndIsHarmlessTwice) {
    WideText text(u"abc");
    text.Clear();
    EXPECT_EQ(text.Data(), nullptr);
    EXPECT_EQ(text.Length(), 0);
    ProbeScope probe;
    text.Clear();
    EXPECT_EQ(Probe().releases, 0);
}

// Only NoBuffer changes what the test does; the other two states follow from whether the content
// is empty.
enum class Start { NoBuffer, ZeroLength, Text };

struct StripCase {
    const char* name;
    Start start;
    std::u16string content;
    std::u16string prefix;
    // False means that Data() is null afterwards, not merely that the text is empty.
    bool hasBufferAfter;
    std::u16string after;
    bool newBuffer;  // a fresh buffer was taken and the old one released
};

void PrintTo(const StripCase& c, std::ostream* os) {
    *os << c.name;
}

class StripPrefixTable : public testing::TestWithParam<StripCase> {};

TEST_P(StripPrefixTable, LeavesTheExpectedStateAndBuffers) {
    const StripCase& c = GetParam();
    WideText text(c.content.c_str());
    // Construction from an empty string takes a buffer, so the state without one is reached
    // through Clear.
    if (c.start == Start::NoBuffer) {
        text.Clear();
    }
    const char16_t* before = text.Data();
    AllocationProbe seen;
    {
        ProbeScope probe;
        text.StripPrefix(c.prefix.c_str());
        // Copied while the scope is open, so the strings built by the checks below do not count.
        seen = Probe();
    }
    EXPECT_EQ(text.Data() != nullptr, c.hasBufferAfter);
    EXPECT_EQ(Content(text), c.after);
    EXPECT_EQ(text.Length(), static_cast<std::int32_t>(c.after.size()));
    if (c.newBuffer) {
        EXPECT_EQ(seen.allocations, 1);
        // For ProperPrefix, " hello" has 6 units, so the request is (6 + 1) * 2 = 14 bytes.
        EXPECT_EQ(seen.lastRequest, (c.after.size() + 1) * sizeof(char16_t));
        EXPECT_EQ(seen.releases, 1);
        EXPECT_EQ(seen.lastReleased, before);
    } else {
        EXPECT_EQ(seen.allocations, 0);
        // With no new buffer, a release is due only if a buffer was there and is now gone: 1 for
        // WholeContent, 0 for PrefixLongerThanContent.
        EXPECT_EQ(seen.releases, before == nullptr || c.hasBufferAfter ? 0 : 1);
        if (c.hasBufferAfter) {
            EXPECT_EQ(text.Data(), before);
        }
    }
}

// A match that uses up the whole content leaves no buffer, and an empty prefix on a zero-length
// text counts as such a match. An empty prefix on a longer text still moves it to a fresh buffer.
// Matching goes by units, so a prefix can cut a surrogate pair in half.
INSTANTIATE_TEST_SUITE_P(
    Cases, StripPrefixTable,
    testing::Values(
        StripCase{"NoBufferStaysNoBuffer", Start::NoBuffer, u"", u"+n", false, u"", false},
        StripCase{"NoBufferWithEmptyPrefix", Start::NoBuffer, u"", u"", false, u"", false},
        StripCase{"ZeroLengthKeptForNonEmptyPrefix", Start::ZeroLength, u"", u" ", true, u"",
                  false},
        StripCase{"ZeroLengthGoesWithEmptyPrefix", Start::ZeroLength, u"", u"", false, u"", false},
        StripCase{"PrefixLongerThanContent", Start::Text, u"-n", u"-nx", true, u"-n", false},
        StripCase{"CaseDiffers", Start::Text, u"-Nfoo", u"-n", true, u"-Nfoo", false},
        StripCase{"NotAtTheFront", Start::Text, u"a+n", u"+n", true, u"a+n", false},
        StripCase{"WholeContent", Start::Text, u"+n", u"+n", false, u"", false},
        StripCase{"ProperPrefix", Start::Text, u"-q hello", u"-q", true, u" hello", true},
        StripCase{"EmptyPrefixCopies", Start::Text, u"abc", u"", true, u"abc", true},
        StripCase{"SurrogatesAreTwoUnits", Start::Text, u"\U0001F600x", u"\xD83D", true, u"\xDE00x",
                  true}),
    RowName<StripCase>);

TEST(WideText, StripPrefixRemovesOneBlankPerCall) {
    WideText text(u"  a");
    text.StripPrefix(u" ");
    EXPECT_EQ(Content(text), u" a");
    text.StripPrefix(u" ");
    EXPECT_EQ(Content(text), u"a");
    // With no blank left to remove, the next call must keep this very buffer, not an equal copy.
    const char16_t* kept = text.Data();
    text.StripPrefix(u" ");
    EXPECT_EQ(text.Data(), kept);
    EXPECT_EQ(Content(text), u"a");
}

// Negative lengths count as nothing, down to the smallest value, which has no positive counterpart
// in 32 bits.
TEST(WideText, ReplaceWithTailOfNothingLeavesNoBufferAndReadsNoSource) {
    for (const std::int32_t length : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
        WideText text(u"abc");
        ProbeScope probe;
        // An invalid source: reading it would crash or be reported by the sanitizers.
        text.ReplaceWithTail(length, reinterpret_cast<const char16_t*>(16), 1 << 20);
        EXPECT_EQ(text.Data(), nullptr);
        EXPECT_EQ(Probe().allocations, 0);
        EXPECT_EQ(Probe().releases, 1);
    }
}

TEST(WideText, ReplaceWithTailTakesAForeignTail) {
    WideText text(u"abc");
    // The tail is 3 units long and starts at unit 3 of the source, past "123".
    text.ReplaceWithTail(3, u"123456", 3);
    EXPECT_EQ(Content(text), u"456");
}

// StripPrefix has to allocate before it releases: when the allocation throws, the old buffer is
// still owned and unchanged.
TEST(WideText, FailedAllocationInStripPrefixKeepsTheContent) {
    WideText text(u"+n hello");
    const char16_t* before = text.Data();
    {
        ProbeScope probe(0);
        EXPECT_THROW(text.StripPrefix(u"+n"), std::bad_alloc);
        EXPECT_EQ(Probe().releases, 0);
    }
    EXPECT_EQ(text.Data(), before);
    EXPECT_EQ(Content(text), u"+n hello");
}

// Assign releases first, so a failure leaves no old text to return to. The pointer must be null by
// then, or the destructor would release the same buffer again.
TEST(WideText, FailedAllocationInAssignLeavesNoBuffer) {
    WideText text(u"old");
    {
        ProbeScope probe(0);
        EXPECT_THROW(text.Assign(u"new"), std::bad_alloc);
        EXPECT_EQ(Probe().releases, 1);
    }
    EXPECT_EQ(text.Data(), nullptr);
    EXPECT_EQ(text.Length(), 0);
}

// The largest length and its NUL make 2147483648 units, or 4294967296 bytes. Adding the NUL in
// 32-bit signed arithmetic would overflow, and a 32-bit byte count would wrap to 0. The probe
// refuses the request, so no such memory is needed.
TEST(WideText, LargestLengthAsksForItsWholeByteCount) {
    WideText text(u"x");
    ProbeScope probe(0);
    EXPECT_THROW(text.ReplaceWithTail(std::numeric_limits<std::int32_t>::max(), u"", 0),
                 std::bad_alloc);
    const std::size_t expected =
        (static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) + 1) * 2;
    EXPECT_GE(Probe().lastRequest, expected);
    EXPECT_EQ(Content(text), u"x");
}

TEST(WideText, PrefixTestNeverReadsPastAShortContent) {
    // Exactly sized heap copies: a read past either NUL is reported by AddressSanitizer.
    const std::vector<std::pair<std::u16string, std::u16string>> cases = {
        {u"", u"abc"}, {u"a", u"abc"}, {u"ab", u"abc"}, {u"-", u"-n"}};
    // Each content ends while it still agrees with its prefix, so its NUL alone has to stop the
    // comparison.
    for (const auto& [content, prefix] : cases) {
        WideText text(content.c_str());
        std::vector<char16_t> exact(prefix.begin(), prefix.end());
        exact.push_back(u'\0');
        text.StripPrefix(exact.data());
        EXPECT_EQ(Content(text), content);
    }
}

// A count of 0 finds any two texts equal, and a NUL reached in both ends the comparison, so the
// count may exceed their lengths. A text that ends first is the smaller one.
TEST(CompareUnits, FollowsWcsncmp) {
    EXPECT_EQ(CompareUnits(u"-nfoo", u"-n", 2), 0);
    EXPECT_LT(CompareUnits(u"-", u"-n", 2), 0);
    EXPECT_GT(CompareUnits(u"-q", u"-n", 2), 0);
    EXPECT_EQ(CompareUnits(u"a", u"b", 0), 0);
    EXPECT_EQ(CompareUnits(u"ab", u"ab", 5), 0);
    EXPECT_GT(CompareUnits(u"\xFFFF", u"a", 1), 0);  // units compare unsigned
}

}  // namespace
