#include "update/PartialDescription.h"

#include "download/HttpLimits.h"

#include <gtest/gtest.h>

namespace morvel {
namespace {

PartialDescription Sample()
{
    return {.AddressDigest = AddressDigestOf("http://user:secret@127.0.0.1/dir/app.2.exe"),
            .FileName = ".app.exe.new-123456",
            .Point = {"\"5f2a-3e8\"", 3'000'000'000},
            .Stored = 812'300'000,
            .SavedAt = 1'797'000'000};
}

TEST(PartialDescription, ReadsBackWhatItWroteAndNoPassword)
{
    const PartialDescription description = Sample();
    const std::string text = description.Text();
    EXPECT_EQ(PartialDescription::Parse(text), description);
    EXPECT_EQ(text.find("secret"), std::string::npos);
}

// The digest is of the address without its user information: a password cannot be found again from it by
// trying the likely ones, and the same address with other credentials is the same download. Every other
// part of the address tells downloads apart.
TEST(PartialDescription, NamesTheAddressWithoutItsUserInformation)
{
    const std::string plain = AddressDigestOf("https://cdn.example/dir/app.2.exe?v=2");
    EXPECT_EQ(plain.size(), 64u);
    for (const char* same :
         {"https://user:secret@cdn.example/dir/app.2.exe?v=2", "https://user@cdn.example/dir/app.2.exe?v=2",
          "https://other:pass%40word@cdn.example/dir/app.2.exe?v=2",
          "https://cdn.example:443/dir/app.2.exe?v=2#part"}) {
        SCOPED_TRACE(same);
        EXPECT_EQ(AddressDigestOf(same), plain);
    }
    for (const char* other :
         {"http://cdn.example/dir/app.2.exe?v=2", "https://cdn.example:8443/dir/app.2.exe?v=2",
          "https://cdn2.example/dir/app.2.exe?v=2", "https://cdn.example/dir/app.3.exe?v=2",
          "https://cdn.example/app.2.exe?v=2", "https://cdn.example/dir/app.2.exe?v=3",
          "https://cdn.example/dir/app.2.exe"}) {
        SCOPED_TRACE(other);
        EXPECT_NE(AddressDigestOf(other), plain);
    }
    // An address the client refuses names no download.
    EXPECT_EQ(AddressDigestOf("ftp://cdn.example/app.exe"), "");
}

TEST(PartialDescription, RefusesAnythingElse)
{
    const std::string text = Sample().Text();
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string changed = text;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    struct Case
    {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"cut short", text.substr(0, text.size() - 1)},
        {"another version", replaced("download 1", "download 2")},
        {"a file in another folder", replaced(".app.exe.new-123456", "../.app.exe.new-123456")},
        {"a file with a separator", replaced(".app.exe.new-123456", "a\\b")},
        {"a weak validator", replaced("\"5f2a-3e8\"", "W/\"5f2a-3e8\"")},
        {"stored past the length", replaced("812300000", "3000000000")},
        {"nothing stored", replaced("812300000", "0")},
        {"a negative length", replaced("3000000000", "-3000000000")},
        {"a length past 63 bits", replaced("3000000000", "99999999999999999999")},
        // A 5 GiB sparse partial file would be read back whole for the hash.
        {"a length past the bound on a download",
         replaced("3000000000", std::to_string(kDefaultMaximumBodySize + 1))},
        {"keys out of order", replaced("length", "stored")},
        {"an extra line", text + "more 1\n"},
        {"CR LF", replaced("\nfile", "\r\nfile")},
        {"an upper-case digest", replaced(Sample().AddressDigest.substr(0, 8), "ABCDEF01")},
        {"a leading zero", replaced("812300000", "0812300000")},
        {"too large", text + std::string(2000, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PartialDescription::Parse(c.text), std::nullopt);
    }
}

} // namespace
} // namespace morvel
