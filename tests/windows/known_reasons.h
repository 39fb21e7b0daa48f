// The reasons of a few errors, written out as the system words them in a few languages: as Wine 8
// does, and as Windows does where its wording is known here. The tests hold the program's reasons
// against these, not against what the system answers when asked the program's way.
#pragma once

#include <windows.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

struct Wording {
    WORD language;                      // LANG_ENGLISH, LANG_GERMAN...
    std::vector<std::wstring> reasons;  // any of them is right
};

struct KnownReason {
    const char* name;
    DWORD error;
    std::vector<Wording> wordings;
};

inline void PrintTo(const KnownReason& known, std::ostream* os) {
    *os << known.name;
}

inline const std::vector<KnownReason>& KnownReasons() {
    static const std::vector<KnownReason> reasons = {
        {.name = "BrokenPipe",
         .error = ERROR_BROKEN_PIPE,
         .wordings = {{LANG_ENGLISH, {L"Broken pipe", L"The pipe has been ended"}},
                      {LANG_GERMAN, {L"Defekte Pipe"}},
                      {LANG_FRENCH, {L"Tube interrompu"}},
                      // 壊れたパイプです, パイプは終了しました
                      {LANG_JAPANESE,
                       {L"\u58CA\u308C\u305F\u30D1\u30A4\u30D7\u3067\u3059",
                        L"\u30D1\u30A4\u30D7\u306F\u7D42\u4E86\u3057\u307E\u3057\u305F"}}}},
        {.name = "PipeClosing",
         .error = ERROR_NO_DATA,
         .wordings = {{LANG_ENGLISH, {L"Pipe closed", L"The pipe is being closed"}},
                      {LANG_GERMAN, {L"Pipe geschlossen"}},
                      {LANG_FRENCH, {L"Canal de communication ferm\u00E9"}},
                      // パイプは閉じられました
                      {LANG_JAPANESE,
                       {L"\u30D1\u30A4\u30D7\u306F\u9589\u3058\u3089\u308C\u307E\u3057\u305F"}}}},
        {.name = "DiskFull",
         .error = ERROR_DISK_FULL,
         .wordings = {{LANG_ENGLISH, {L"Disk full", L"There is not enough space on the disk"}},
                      {LANG_GERMAN,
                       {L"Datentr\u00E4ger voll",
                        L"Auf dem Datentr\u00E4ger ist nicht gen\u00FCgend Speicherplatz "
                        L"vorhanden"}},
                      {LANG_FRENCH, {L"Disque plein"}},
                      // ディスクがいっぱいです
                      {LANG_JAPANESE,
                       {L"\u30C7\u30A3\u30B9\u30AF\u304C\u3044\u3063\u3071\u3044\u3067\u3059"}}}},
        {.name = "InvalidHandle",
         .error = ERROR_INVALID_HANDLE,
         .wordings = {{LANG_ENGLISH, {L"Invalid handle", L"The handle is invalid"}},
                      {LANG_GERMAN, {L"Ung\u00FCltiges Handle", L"Das Handle ist ung\u00FCltig"}},
                      {LANG_FRENCH, {L"Descripteur invalide", L"Descripteur non valide"}},
                      // ハンドルが正しくありません, ハンドルが無効です
                      {LANG_JAPANESE,
                       {L"\u30CF\u30F3\u30C9\u30EB\u304C\u6B63\u3057\u304F\u3042\u308A\u307E"
                        L"\u305B\u3093",
                        L"\u30CF\u30F3\u30C9\u30EB\u304C\u7121\u52B9\u3067\u3059"}}}},
    };
    return reasons;
}

// The language this system speaks to the user: that of the thread's user interface.
inline WORD SpokenLanguage() {
    return PRIMARYLANGID(GetThreadUILanguage());
}

// The reasons written down in `known` in the language this system speaks, or nothing where none
// are.
inline std::vector<std::wstring> ReasonsInTheSpokenLanguage(const KnownReason& known) {
    for (const Wording& wording : known.wordings) {
        if (wording.language == SpokenLanguage()) {
            return wording.reasons;
        }
    }
    return {};
}

// The reasons written down for `error` in the language this system speaks, or nothing where none
// are.
inline std::vector<std::wstring> ReasonsInTheSpokenLanguage(DWORD error) {
    for (const KnownReason& known : KnownReasons()) {
        if (known.error == error) {
            return ReasonsInTheSpokenLanguage(known);
        }
    }
    return {};
}

// Whether `line`, as written to a file or a pipe, is the report of a write that failed with
// `error`, giving one of the reasons written down for it in the language this system speaks.
inline bool IsReportOf(DWORD error, const std::string& line) {
    for (const std::wstring& reason : ReasonsInTheSpokenLanguage(error)) {
        std::string utf8(reason.size() * 3, '\0');
        utf8.resize(static_cast<std::size_t>(
            WideCharToMultiByte(CP_UTF8, 0, reason.data(), static_cast<int>(reason.size()),
                                utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr)));
        if (line == "tessalo: write error: " + utf8 + "\r\n") {
            return true;
        }
    }
    return false;
}
