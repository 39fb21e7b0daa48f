// The line on standard error, seen through the recorders linked in place of the two write calls:
// a console gets the units and anything else UTF-8, whatever the language of the reason, and the
// whole line goes out in one call. The reasons are what a German or a Japanese Windows says.
#include "platform/windows/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/row_name.h"
#include "windows/call_recorder.h"
#include "windows/known_reasons.h"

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
    RowName<ReportCase>);

std::wstring Described(DWORD error) {
    wchar_t reason[kReasonUnits];
    DescribeError(error, reason);
    return reason;
}

// The text in ASCII, each other unit as \x and its number in hex, for a message.
std::string Shown(const std::wstring& text) {
    std::string shown;
    for (const wchar_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F) {
            shown += static_cast<char>(unit);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%04X", static_cast<unsigned>(unit));
            shown += escaped;
        }
    }
    return shown;
}

// The reasons of a few errors in the language this system speaks, as Wine 8 words them once
// DescribeError has taken off the full stop (U+3002 in Japanese) and the line end that close each
// message: the write errors of known_reasons.h, and some other errors, in Swahili too, for which
// Wine 8 has no texts and falls back to English. A system that speaks none of the languages
// written down skips the case, saying so.
class ErrorReason : public testing::TestWithParam<KnownReason> {};

TEST_P(ErrorReason, IsOneOfItsWordings) {
    const std::vector<std::wstring> wordings = ReasonsInTheSpokenLanguage(GetParam());
    if (wordings.empty()) {
        GTEST_SKIP() << "no wording written down for this system's language, 0x" << std::hex
                     << GetThreadUILanguage();
    }
    const std::wstring reason = Described(GetParam().error);
    EXPECT_TRUE(std::find(wordings.begin(), wordings.end(), reason) != wordings.end())
        << "described as \"" << Shown(reason) << "\"";
}

INSTANTIATE_TEST_SUITE_P(WriteErrors, ErrorReason, testing::ValuesIn(KnownReasons()),
                         RowName<KnownReason>);

INSTANTIATE_TEST_SUITE_P(
    OtherErrors, ErrorReason,
    testing::Values(
        KnownReason{.name = "FileNotFound",
                    .error = ERROR_FILE_NOT_FOUND,
                    .wordings = {{LANG_ENGLISH, {L"File not found"}},
                                 {LANG_SWAHILI, {L"File not found"}},
                                 {LANG_GERMAN, {L"Datei nicht gefunden"}},
                                 // ファイルが見つかりません
                                 {LANG_JAPANESE,
                                  {L"\u30D5\u30A1\u30A4\u30EB\u304C\u898B\u3064\u304B\u308A\u307E"
                                   L"\u305B\u3093"}}}},
        KnownReason{.name = "AccessDenied",
                    .error = ERROR_ACCESS_DENIED,
                    .wordings = {{LANG_ENGLISH, {L"Access denied"}},
                                 {LANG_SWAHILI, {L"Access denied"}},
                                 {LANG_GERMAN, {L"Zugriff verweigert"}},
                                 // アクセスが拒否されました
                                 {LANG_JAPANESE,
                                  {L"\u30A2\u30AF\u30BB\u30B9\u304C\u62D2\u5426\u3055\u308C\u307E"
                                   L"\u3057\u305F"}}}},
        KnownReason{.name = "InvalidParameter",
                    .error = ERROR_INVALID_PARAMETER,
                    .wordings = {{LANG_ENGLISH, {L"Invalid parameter"}},
                                 {LANG_SWAHILI, {L"Invalid parameter"}},
                                 {LANG_GERMAN, {L"Ung\u00FCltiger Parameter"}},
                                 // パラメーターは正しくありません
                                 {LANG_JAPANESE,
                                  {L"\u30D1\u30E9\u30E1\u30FC\u30BF\u30FC\u306F\u6B63\u3057\u304F"
                                   L"\u3042\u308A\u307E\u305B\u3093"}}}}),
    RowName<KnownReason>);

TEST(DescribeError, AnErrorWithoutTextIsNumbered) {
    // Bit 29 marks an error an application defined: the system has no text for it.
    EXPECT_EQ(Described(0x20000001), L"error 536870913");
    EXPECT_EQ(Described(0xFFFFFFFF), L"error 4294967295");
}

}  // namespace
