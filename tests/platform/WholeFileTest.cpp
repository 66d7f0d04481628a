// The small files the update run keeps beside the program: written whole or not at all, and read back
// within a bound. The same source runs under Wine (tests/win32/).
#include "platform/FileSystem.h"
#include "platform/SystemServices.h"
#include "tests/support/WorkFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <system_error>

namespace morvel {
namespace {

using test::WorkFolder;

TEST(WholeFile, ReplacesAFileAndLeavesNothingElseBehind)
{
    WorkFolder folder;
    const auto files = MakeSystemServices().Files;
    WorkFolder::Write("tienda.partial", "an older description, longer");
    files->WriteWholeFile("tienda.partial", "new");
    files->WriteWholeFile("empty", "");
    std::filesystem::create_directory("taken");
    WorkFolder::Write("taken/inside", "x");
    // Where the new file cannot take the name, the one written for it goes again.
    EXPECT_THROW(files->WriteWholeFile("taken", "new"), std::system_error);
    EXPECT_THROW(files->WriteWholeFile("missing/tienda.partial", "new"), std::system_error);
    EXPECT_EQ(WorkFolder::Listing(), (std::vector<std::string>{"empty", "taken", "tienda.partial"}));
    EXPECT_EQ(WorkFolder::Files(),
              (std::map<std::string, std::string>{{"empty", ""}, {"tienda.partial", "new"}}));
}

TEST(WholeFile, ReadsOnlyARegularFileWithinTheBound)
{
    WorkFolder folder;
    const auto files = MakeSystemServices().Files;
    const std::string large(10000, 'd'); // more than one read
    files->WriteWholeFile("large", large);
    files->WriteWholeFile("empty", "");
    std::filesystem::create_directory("folder");
    const struct
    {
        const char* path;
        std::size_t maximum;
        std::optional<std::string> expected;
    } cases[] = {
        {"large", 10000, large},        {"large", 9999, std::nullopt}, {"empty", 0, ""},
        {"missing", 100, std::nullopt}, {"folder", 100, std::nullopt},
    };
    for (const auto& [path, maximum, expected] : cases) {
        SCOPED_TRACE(std::string(path) + " up to " + std::to_string(maximum));
        EXPECT_EQ(files->ReadSmallFile(path, maximum), expected);
    }
}

} // namespace
} // namespace morvel
