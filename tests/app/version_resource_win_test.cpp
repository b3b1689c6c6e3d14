/*
 * Reads the version resource of the test program itself through the Windows version API. It checks
 * the resource's strings against BuiltInVersionTable, and its fixed part against the FileVersion
 * text and a zero product version. It also checks that the icon is present. SetUp loads the whole
 * version block once, and Value queries strings from it.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/version_info.h"

namespace qvs {
namespace {

// The version resource of this test program, which links the program's own resource script.
class VersionResource : public ::testing::Test {
protected:
    // Gets the program's own path, sizes its version block, then copies the block into data_. Any
    // failed assert ends the test before it queries anything.
    void SetUp() override {
        wchar_t self[MAX_PATH];
        ASSERT_NE(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
        DWORD unused = 0;
        const DWORD size = ::GetFileVersionInfoSizeW(self, &unused);
        ASSERT_NE(size, 0u);
        data_.resize(size);
        ASSERT_TRUE(::GetFileVersionInfoW(self, 0, size, data_.data()));
    }

    std::string Value(const std::string& key) {
        // Each key char is widened one to one, so this works only for ASCII keys.
        const std::wstring query = L"\\StringFileInfo\\000004b0\\" + std::wstring(key.begin(), key.end());
        wchar_t* text = nullptr;
        UINT length = 0;
        if (!::VerQueryValueW(data_.data(), query.c_str(), reinterpret_cast<void**>(&text), &length) ||
            text == nullptr) {
            // A missing key gives a marker that no real value equals, so the comparison fails
            // instead of crashing.
            return "<missing>";
        }
        // Length -1 makes the size include the terminating NUL. The buffer keeps at least one byte
        // so the resize below cannot underflow.
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
        // Drops the NUL that the conversion wrote.
        utf8.resize(utf8.size() - 1);
        return utf8;
    }

    std::vector<char> data_;
};

TEST_F(VersionResource, StringsAreTheProgramsVersionStrings) {
    for (const auto& [key, value] : BuiltInVersionTable()) EXPECT_EQ(Value(key), value) << key;
    EXPECT_EQ(Value("FileDescription"), "QVS Simulator");
}

TEST_F(VersionResource, FixedPartGivesTheFileVersionAndTheIconIsThere) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(data_.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The four 16-bit parts, high to low, form the same dotted text as FileVersion.
    const std::string version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(version, GetVersionValue("FileVersion"));
    EXPECT_EQ(fixed->dwProductVersionMS, 0u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    // The icon resource must be present under the name IDI_ICON1.
    EXPECT_NE(::LoadIconW(::GetModuleHandleW(nullptr), L"IDI_ICON1"), nullptr);
}

}  // namespace
}  // namespace qvs
