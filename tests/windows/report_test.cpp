// The line on standard error, seen through the recorders linked in place of the two write calls:
// a console gets the units and anything else UTF-8, whatever the language of the reason, and the
// whole line goes out in one call. The reasons are what a German or a Japanese Windows says.
#include "platform/windows/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "windows/call_recorder.h"
#include "windows/system_text.h"

namespace {

using ConsoleRecording = CallRecording<char16_t>;
using ByteRecording = CallRecording<char>;

const wchar_t* Wide(const std::u16string& units) {
    return reinterpret_cast<const wchar_t*>(units.c_str());
}

struct ReportCase {
    const char* name;
    const char* what;
    std::u16string reason;
    std::u16string console;  // the units a console gets
    std::string bytes;       // the bytes a file or a pipe gets
};

void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportLine : public testing::TestWithParam<ReportCase> {};

TEST_P(ReportLine, ReachesAConsoleAsUnits) {
    const ConsoleRecording recording;
    ReportOnConsole(nullptr, GetParam().what, Wide(GetParam().reason));
    ASSERT_EQ(recording->calls.size(), 1u);
    EXPECT_TRUE(recording->calls[0] == GetParam().console);
}

TEST_P(ReportLine, ReachesAFileOrAPipeAsUtf8) {
    const ByteRecording recording;
    ReportAsBytes(nullptr, GetParam().what, Wide(GetParam().reason));
    ASSERT_EQ(recording->calls.size(), 1u);
    EXPECT_EQ(recording->calls[0], GetParam().bytes);
}

// The longest reason there can be, of characters that take the most bytes.
const std::u16string kLongest(kReasonUnits - 1, u'\u4E2D');
std::string LongestAsUtf8() {
    std::string bytes;
    for (DWORD i = 0; i + 1 < kReasonUnits; ++i) {
        bytes += "\xE4\xB8\xAD";
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportLine,
    testing::Values(
        ReportCase{.name = "MemoryExhausted",
                   .what = "memory exhausted",
                   .reason = u"",
                   .console = u"tessalo: memory exhausted\r\n",
                   .bytes = "tessalo: memory exhausted\r\n"},
        // ERROR_DISK_FULL
        ReportCase{
            .name = "German",
            .what = "write error: ",
            .reason = u"Auf dem Datentr\u00E4ger ist nicht gen\u00FCgend Speicherplatz vorhanden",
            .console = u"tessalo: write error: Auf dem Datentr\u00E4ger ist nicht gen\u00FCgend "
                       u"Speicherplatz vorhanden\r\n",
            .bytes = "tessalo: write error: Auf dem Datentr\xC3\xA4ger ist nicht gen\xC3\xBCgend "
                     "Speicherplatz vorhanden\r\n"},
        // ERROR_BROKEN_PIPE: パイプは終了しました
        ReportCase{.name = "Japanese",
                   .what = "write error: ",
                   .reason = u"\u30D1\u30A4\u30D7\u306F\u7D42\u4E86\u3057\u307E\u3057\u305F",
                   .console = u"tessalo: write error: "
                              u"\u30D1\u30A4\u30D7\u306F\u7D42\u4E86\u3057\u307E\u3057\u305F\r\n",
                   .bytes = "tessalo: write error: "
                            "\xE3\x83\x91\xE3\x82\xA4\xE3\x83\x97\xE3\x81\xAF\xE7\xB5\x82"
                            "\xE4\xBA\x86\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\r\n"},
        ReportCase{
            .name = "PairAndLoneSurrogates",
            .what = "write error: ",
            .reason = u"a\xD800 \U0001F600 \xDC00z",
            .console = u"tessalo: write error: a\xD800 \U0001F600 \xDC00z\r\n",
            .bytes = "tessalo: write error: a\xEF\xBF\xBD \xF0\x9F\x98\x80 \xEF\xBF\xBDz\r\n"},
        ReportCase{.name = "LongestReason",
                   .what = "write error: ",
                   .reason = kLongest,
                   .console = u"tessalo: write error: " + kLongest + u"\r\n",
                   .bytes = "tessalo: write error: " + LongestAsUtf8() + "\r\n"}),
    [](const testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

std::wstring Described(DWORD error) {
    wchar_t reason[kReasonUnits];
    DescribeError(error, reason);
    return reason;
}

// Whether the system counts the unit among `types` (C1_ALPHA, C1_SPACE...), in any language.
bool IsOfType(wchar_t unit, WORD types) {
    WORD type = 0;
    return GetStringTypeW(CT_CTYPE1, &unit, 1, &type) != 0 && (type & types) != 0;
}

// Every system error, in whatever language this system speaks: one line, the system's own text
// (asked for another way, see SystemText) cut at its end only, and there by nothing but blanks and
// marks; the number where there is no text. Without the full stop of that language, whichever it
// is: the mark that most of the system's texts end with.
TEST(DescribeError, EveryErrorIsOneLineWithoutItsFullStop) {
    std::map<wchar_t, int> lastUnits;
    std::vector<std::wstring> reasons;
    for (DWORD error = 1; error < 16000; ++error) {
        const std::wstring reason = Described(error);
        const std::wstring text = SystemText(error);
        ASSERT_FALSE(reason.empty()) << error;
        EXPECT_EQ(reason.find_first_of(L"\r\n"), std::wstring::npos) << error;
        if (text.empty()) {
            EXPECT_EQ(reason, L"error " + std::to_wstring(error));
            continue;
        }
        EXPECT_EQ(text.compare(0, reason.size(), reason), 0) << error;
        const std::wstring cut = text.substr(std::min(reason.size(), text.size()));
        EXPECT_TRUE(std::none_of(cut.begin(), cut.end(), [](wchar_t unit) {
            return IsOfType(unit, C1_ALPHA | C1_DIGIT);
        })) << error;
        EXPECT_FALSE(IsOfType(reason.back(), C1_SPACE)) << error;
        const std::size_t last = text.find_last_not_of(L" \r\n");
        if (last != std::wstring::npos) {
            ++lastUnits[text[last]];
        }
        reasons.push_back(reason);
    }
    ASSERT_FALSE(lastUnits.empty());
    const wchar_t fullStop =
        std::max_element(lastUnits.begin(), lastUnits.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    ASSERT_TRUE(IsOfType(fullStop, C1_PUNCT))
        << "most texts end in U+" << std::hex << static_cast<unsigned>(fullStop);
    for (const std::wstring& reason : reasons) {
        EXPECT_NE(reason.back(), fullStop) << std::string(reason.begin(), reason.end());
    }
}

// The reasons of the write errors, written out as the system words them in a few languages: as
// Wine does, and as Windows does where its wording is known here. A system that speaks none of
// these languages skips the case, saying so.
struct Wording {
    WORD language;                      // LANG_ENGLISH, LANG_GERMAN...
    std::vector<std::wstring> reasons;  // any of them is right
};

struct KnownReason {
    const char* name;
    DWORD error;
    std::vector<Wording> wordings;
};

void PrintTo(const KnownReason& c, std::ostream* os) {
    *os << c.name;
}

class WriteErrorReason : public testing::TestWithParam<KnownReason> {};

TEST_P(WriteErrorReason, IsTheSystemsTextWithoutItsFullStop) {
    const KnownReason& c = GetParam();
    const LANGID spoken = GetThreadUILanguage();
    const auto wording = std::find_if(c.wordings.begin(), c.wordings.end(), [&](const Wording& w) {
        return w.language == PRIMARYLANGID(spoken);
    });
    if (wording == c.wordings.end()) {
        GTEST_SKIP() << "no wording written down for this system's language, 0x" << std::hex
                     << spoken;
    }
    const std::wstring reason = Described(c.error);
    EXPECT_NE(std::find(wording->reasons.begin(), wording->reasons.end(), reason),
              wording->reasons.end())
        << "described as \"" << std::string(reason.begin(), reason.end()) << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Errors, WriteErrorReason,
    testing::Values(
        KnownReason{
            .name = "BrokenPipe",
            .error = ERROR_BROKEN_PIPE,
            .wordings = {{LANG_ENGLISH, {L"Broken pipe", L"The pipe has been ended"}},
                         {LANG_GERMAN, {L"Defekte Pipe"}},
                         {LANG_FRENCH, {L"Tube interrompu"}},
                         // 壊れたパイプです, パイプは終了しました
                         {LANG_JAPANESE,
                          {L"\u58CA\u308C\u305F\u30D1\u30A4\u30D7\u3067\u3059",
                           L"\u30D1\u30A4\u30D7\u306F\u7D42\u4E86\u3057\u307E\u3057\u305F"}}}},
        KnownReason{
            .name = "PipeClosing",
            .error = ERROR_NO_DATA,
            .wordings =
                {{LANG_ENGLISH, {L"Pipe closed", L"The pipe is being closed"}},
                 {LANG_GERMAN, {L"Pipe geschlossen"}},
                 {LANG_FRENCH, {L"Canal de communication ferm\u00E9"}},
                 // パイプは閉じられました
                 {LANG_JAPANESE,
                  {L"\u30D1\u30A4\u30D7\u306F\u9589\u3058\u3089\u308C\u307E\u3057\u305F"}}}},
        KnownReason{
            .name = "DiskFull",
            .error = ERROR_DISK_FULL,
            .wordings =
                {{LANG_ENGLISH, {L"Disk full", L"There is not enough space on the disk"}},
                 {LANG_GERMAN,
                  {L"Datentr\u00E4ger voll",
                   L"Auf dem Datentr\u00E4ger ist nicht gen\u00FCgend Speicherplatz vorhanden"}},
                 {LANG_FRENCH, {L"Disque plein"}},
                 // ディスクがいっぱいです
                 {LANG_JAPANESE,
                  {L"\u30C7\u30A3\u30B9\u30AF\u304C\u3044\u3063\u3071\u3044\u3067\u3059"}}}}),
    [](const testing::TestParamInfo<KnownReason>& info) { return info.param.name; });

TEST(DescribeError, AnErrorWithoutTextIsNumbered) {
    // Bit 29 marks an error an application defined: the system has no text for it.
    EXPECT_EQ(Described(0x20000001), L"error 536870913");
    EXPECT_EQ(Described(0xFFFFFFFF), L"error 4294967295");
}

}  // namespace
