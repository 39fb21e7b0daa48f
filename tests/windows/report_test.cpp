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

namespace {

using ConsoleRecorder = CallRecorder<char16_t>;
using ByteRecorder = CallRecorder<char>;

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
    ConsoleRecorder::Shared() = ConsoleRecorder{};
    ReportOnConsole(nullptr, GetParam().what, Wide(GetParam().reason));
    ASSERT_EQ(ConsoleRecorder::Shared().calls.size(), 1u);
    EXPECT_TRUE(ConsoleRecorder::Shared().calls[0] == GetParam().console);
}

TEST_P(ReportLine, ReachesAFileOrAPipeAsUtf8) {
    ByteRecorder::Shared() = ByteRecorder{};
    ReportAsBytes(nullptr, GetParam().what, Wide(GetParam().reason));
    ASSERT_EQ(ByteRecorder::Shared().calls.size(), 1u);
    EXPECT_EQ(ByteRecorder::Shared().calls[0], GetParam().bytes);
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
        ReportCase{"MemoryExhausted", "memory exhausted", u"", u"tessalo: memory exhausted\r\n",
                   "tessalo: memory exhausted\r\n"},
        // ERROR_DISK_FULL
        ReportCase{"German", "write error: ",
                   u"Auf dem Datentr\u00E4ger ist nicht gen\u00FCgend Speicherplatz vorhanden",
                   u"tessalo: write error: Auf dem Datentr\u00E4ger ist nicht gen\u00FCgend "
                   u"Speicherplatz vorhanden\r\n",
                   "tessalo: write error: Auf dem Datentr\xC3\xA4ger ist nicht gen\xC3\xBCgend "
                   "Speicherplatz vorhanden\r\n"},
        // ERROR_BROKEN_PIPE: パイプは終了しました
        ReportCase{"Japanese",
                   "write error: ", u"\u30D1\u30A4\u30D7\u306F\u7D42\u4E86\u3057\u307E\u3057\u305F",
                   u"tessalo: write error: "
                   u"\u30D1\u30A4\u30D7\u306F\u7D42\u4E86\u3057\u307E\u3057\u305F\r\n",
                   "tessalo: write error: "
                   "\xE3\x83\x91\xE3\x82\xA4\xE3\x83\x97\xE3\x81\xAF\xE7\xB5\x82"
                   "\xE4\xBA\x86\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x97\xE3\x81\x9F\r\n"},
        ReportCase{"PairAndLoneSurrogates", "write error: ", u"a\xD800 \U0001F600 \xDC00z",
                   u"tessalo: write error: a\xD800 \U0001F600 \xDC00z\r\n",
                   "tessalo: write error: a\xEF\xBF\xBD \xF0\x9F\x98\x80 \xEF\xBF\xBDz\r\n"},
        ReportCase{"LongestReason", "write error: ", kLongest,
                   u"tessalo: write error: " + kLongest + u"\r\n",
                   "tessalo: write error: " + LongestAsUtf8() + "\r\n"}),
    [](const testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

std::wstring Described(DWORD error) {
    wchar_t reason[kReasonUnits];
    DescribeError(error, reason);
    return reason;
}

// The system's own text for an error, asked for as DescribeError asks: empty if it has none that
// fits.
std::wstring SystemText(DWORD error) {
    wchar_t text[kReasonUnits];
    const DWORD units = FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
        nullptr, error, 0, text, kReasonUnits, nullptr);
    return std::wstring(text, units);
}

// Whether the system counts the unit among `types` (C1_ALPHA, C1_SPACE...), in any language.
bool IsOfType(wchar_t unit, WORD types) {
    WORD type = 0;
    return GetStringTypeW(CT_CTYPE1, &unit, 1, &type) != 0 && (type & types) != 0;
}

// Every system error, in whatever language this system speaks: one line, the system's own text
// cut at its end only, and there by nothing but blanks and marks; the number where there is no
// text. Without the full stop of that language, whichever it is: the mark that most of the
// system's texts end with.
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

TEST(DescribeError, WriteErrorsHaveTheSystemsText) {
    for (const DWORD error : {ERROR_BROKEN_PIPE, ERROR_NO_DATA, ERROR_DISK_FULL}) {
        EXPECT_NE(Described(error).rfind(L"error ", 0), 0u) << error;
    }
}

TEST(DescribeError, AnErrorWithoutTextIsNumbered) {
    // Bit 29 marks an error an application defined: the system has no text for it.
    EXPECT_EQ(Described(0x20000001), L"error 536870913");
    EXPECT_EQ(Described(0xFFFFFFFF), L"error 4294967295");
}

}  // namespace
