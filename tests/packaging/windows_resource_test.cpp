/*
 * Reads the version information and the icon out of the running test program itself, so the
 * application's resources have to be linked into it. The fixture loads the version block before
 * each test, and the string and number lookups then point into that block. The icon test goes to
 * the resources directly, first to the raw group listing and then through Windows' own loader.
 */
#include "catalogue/app_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

namespace {

// One wide unit per UTF-8 byte is always enough room: "č" takes two bytes and one unit, a
// four-byte character two units. Empty or failing input gives length 0 and so an empty string.
std::wstring widen(std::string_view utf8)
{
    std::wstring wide(utf8.size(), L'\0');
    const int length = MultiByteToWideChar(
        CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<size_t>(length));
    return wide;
}

// A failed ASSERT in SetUp() keeps the test body from running, so the tests can rely on a filled
// block_.
class WindowsResourceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        wchar_t path[MAX_PATH];
        ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
        ASSERT_GT(size, 0u) << "no version information";
        block_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block_.data()));
    }

    // A value of the Czech string table, as Explorer's file properties show it.
    std::wstring text(const wchar_t *name) const
    {
        // Looks in this one table only; a string stored under another language or code page comes
        // back as "(missing)".
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040504B0\\") + name;
        void *value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(block_.data(), key.c_str(), &value, &length) || length == 0)
            return L"(missing)";
        // The value lies inside block_ and is copied here. Construction stops at the terminating
        // zero, and substr() caps the result at the reported length.
        return std::wstring(static_cast<const wchar_t *>(value)).substr(0, length);
    }

    // VerQueryValueW hands out pointers into this buffer, so it must not be resized while one is
    // in use.
    std::vector<char> block_;
};

TEST_F(WindowsResourceTest, VersionInformationIsTheApplicationsInCzech)
{
    const std::wstring version = widen(app_settings::APP_VERSION);
    EXPECT_EQ(text(L"ProductVersion"), version);
    EXPECT_EQ(text(L"FileVersion"), version);
    EXPECT_EQ(text(L"ProductName"), L"Překlady od VORTANA");
    EXPECT_EQ(text(L"FileDescription"), L"Překlady od VORTANA – češtiny pro hry na Steamu");
    EXPECT_EQ(text(L"OriginalFilename"), L"preklady-vortana.exe");

    // The numeric version is the text's leading numbers: "1.0.4a" is 1.0.4.0.
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The path "\" asks for the fixed, language-independent part of the block.
    ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    const std::wstring numbers = std::to_wstring(HIWORD(fixed->dwProductVersionMS)) + L"."
        + std::to_wstring(LOWORD(fixed->dwProductVersionMS)) + L"."
        + std::to_wstring(HIWORD(fixed->dwProductVersionLS));
    // rfind() from position 0 is a test for a prefix: "1.0.4" has to open "1.0.4a".
    EXPECT_EQ(version.rfind(numbers, 0), 0u) << numbers.c_str();
    EXPECT_EQ(LOWORD(fixed->dwProductVersionLS), 0);
}

TEST_F(WindowsResourceTest, IconHoldsEverySize)
{
    // The icon group lists its pictures; a width of 0 stands for 256.
#pragma pack(push, 2)
    struct GroupEntry {
        // Packed to 2 bytes, an entry takes 14 bytes. Default alignment would pad it to 16 and
        // misplace each entry after the first.
        BYTE width, height, colours, reserved;
        WORD planes, bit_count;
        DWORD bytes;
        WORD id;
    };
    struct GroupHeader {
        WORD reserved, type, count;
    };
#pragma pack(pop)
    HRSRC found = FindResourceW(nullptr, L"IDI_ICON1", RT_GROUP_ICON);
    ASSERT_NE(found, nullptr);
    // The memory belongs to the loaded module and is not freed here.
    const auto *header = static_cast<const GroupHeader *>(LockResource(LoadResource(nullptr, found)));
    ASSERT_NE(header, nullptr);
    // The entries follow the 6-byte header directly.
    const auto *entries = reinterpret_cast<const GroupEntry *>(header + 1);
    std::vector<int> widths;
    for (WORD i = 0; i < header->count; ++i)
        widths.push_back(entries[i].width == 0 ? 256 : entries[i].width);
    // Pins the order of the pictures as well as their sizes.
    EXPECT_EQ(widths, (std::vector<int> { 16, 24, 32, 48, 64, 128, 256 }));

    // Windows itself can draw the largest, which the file stores as PNG.
    HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"IDI_ICON1", IMAGE_ICON, 256, 256, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info {};
    // GetIconInfo creates two bitmaps that the caller owns, hence both DeleteObject calls below.
    // The icon was loaded without LR_SHARED, so it has to be destroyed too.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap {};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 256);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
}

} // namespace
