// The program file's version resource, read back as Explorer and installers read it, against the version
// the build gave the program.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

// Widens char by char with no code page, so the result is right for ASCII text only.
std::wstring Wide(const char* text)
{
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

// Reads the program's whole version block into memory before each test. Text and the tests then
// look values up in that block and do not open the file again.
class VersionResource : public testing::Test
{
  protected:
    void SetUp() override
    {
        const std::wstring program = Wide(MORVEL_PROGRAM_FROM_TESTS);
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
        // A size of 0 is how the call reports failure. The fatal assertion here also keeps the
        // test body from running on an empty block.
        ASSERT_NE(size, 0u) << "no version resource in " << MORVEL_PROGRAM_FROM_TESTS << " (error "
                            << GetLastError() << ")";
        info.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, info.data()));
    }

    // A string of the first language the resource lists, or "(none)".
    std::wstring Text(const wchar_t* name)
    {
        struct Translation
        {
            WORD language;
            WORD codePage;
        }* translations = nullptr;
        UINT length = 0;
        // The value is an array of language and code page pairs, with its length in bytes.
        // Anything shorter than one pair leaves nothing to build a string path from.
        if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                            reinterpret_cast<void**>(&translations), &length) ||
            length < sizeof(Translation))
            return L"(no translation)";
        wchar_t path[96];
        // The pair is written as eight hex digits: language 0x0409 with code page 0x04B0 looks
        // under \StringFileInfo\040904b0\.
        swprintf(path, 96, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language,
                 translations[0].codePage, name);
        wchar_t* value = nullptr;
        if (!VerQueryValueW(info.data(), path, reinterpret_cast<void**>(&value), &length) || length == 0)
            return L"(none)";
        return std::wstring(value);
    }

    // VerQueryValueW hands out pointers into this buffer, so it must not be resized while one of
    // them is in use.
    std::vector<unsigned char> info;
};

TEST_F(VersionResource, FixedVersionsAreTheBuildsVersion)
{
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each DWORD packs two 16-bit parts, the more significant one on top: version 3.1.4 gives
    // 0x00030001 here and 0x00040000 below, its fourth part being 0.
    const DWORD high = (MORVEL_VERSION_MAJOR << 16) | MORVEL_VERSION_MINOR;
    const DWORD low = MORVEL_VERSION_PATCH << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(VersionResource, StringsNameTheProgramAndItsVersion)
{
    // A missing string comes back as "(none)", so it fails the comparison with a readable message.
    EXPECT_EQ(Text(L"FileVersion"), Wide(MORVEL_VERSION));
    EXPECT_EQ(Text(L"ProductVersion"), Wide(MORVEL_VERSION));
    EXPECT_EQ(Text(L"ProductName"), L"MorvelT_actual");
    EXPECT_EQ(Text(L"OriginalFilename"), L"MorvelT_actual.exe");
    EXPECT_EQ(Text(L"LegalCopyright"), L"Copyright (c) 2026 the MorvelT_actual authors");
    EXPECT_NE(Text(L"FileDescription").find(L"launcher"), std::wstring::npos) << "FileDescription";
}

} // namespace
