// tessalo.exe's version resource, read back through the calls that Windows uses for the Details
// of a file's properties: what a user or an installer sees must be this build's version.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

std::wstring TessaloPath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, length);
    dir.erase(dir.find_last_of(L"\\/") + 1);
    return dir + L"..\\tessalo.exe";
}

class VersionResource : public testing::Test {
  protected:
    void SetUp() override {
        const std::wstring path = TessaloPath();
        DWORD unused = 0;
        const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &unused);
        ASSERT_NE(size, 0u) << "no version resource in tessalo.exe";
        info_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info_.data()));
    }

    // A value of the string table, or "(none)" when the table has no such entry.
    std::wstring Value(const wchar_t* name) {
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(info_.data(), key.c_str(), &value, &length) || length == 0) {
            return L"(none)";
        }
        return static_cast<const wchar_t*>(value);
    }

    std::vector<unsigned char> info_;
};

TEST_F(VersionResource, NumbersAreTheProjectVersion) {
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info_.data(), L"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const DWORD ms = MAKELONG(TESSALO_VERSION_MINOR, TESSALO_VERSION_MAJOR);
    const DWORD ls = MAKELONG(0, TESSALO_VERSION_PATCH);
    EXPECT_EQ(fixed->dwFileVersionMS, ms);
    EXPECT_EQ(fixed->dwFileVersionLS, ls);
    EXPECT_EQ(fixed->dwProductVersionMS, ms);
    EXPECT_EQ(fixed->dwProductVersionLS, ls);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(VersionResource, StringsNameTheProgramItsVersionAndItsHolders) {
    EXPECT_EQ(Value(L"FileVersion"), L"" TESSALO_VERSION);
    EXPECT_EQ(Value(L"ProductVersion"), L"" TESSALO_VERSION);
    EXPECT_EQ(Value(L"ProductName"), L"Tessalo");
    EXPECT_EQ(Value(L"OriginalFilename"), L"tessalo.exe");
    EXPECT_EQ(Value(L"LegalCopyright"), L"" TESSALO_COPYRIGHT);
    EXPECT_NE(Value(L"FileDescription"), L"(none)");
}

// Windows finds the string table through this list: a table under another language or code page
// shows nothing.
TEST_F(VersionResource, TranslationPointsToTheStringTable) {
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info_.data(), L"\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 2 * sizeof(WORD));
    const auto* translation = static_cast<const WORD*>(value);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1200);
}

}  // namespace
