#include "update/LaunchSettings.h"

#include <gtest/gtest.h>

namespace morvel {
namespace {

TEST(LaunchSettings, DerivesNamesFromRemoteName)
{
    struct Case
    {
        const char* remoteName;
        const char* fileStem;
        const char* targetPath;
        const char* backupPath;
    };
    const Case cases[] = {
        {"tienda.exe", "tienda", "tienda.exe", "tienda.bak"},
        {"tienda.nueva.exe", "tienda", "tienda.exe", "tienda.bak"},
        {"tienda.zip", "tienda", "tienda.exe", "tienda.bak"},
        {"tienda", "", ".exe", ".bak"},
        {".tienda", "", ".exe", ".bak"},
        {"", "", ".exe", ".bak"},
        {"bin/tienda.exe", "bin/tienda", "bin/tienda.exe", "bin/tienda.bak"},
        {"ver.dos/tienda.exe", "ver", "ver.exe", "ver.bak"},
        {" tienda .exe", " tienda ", " tienda .exe", " tienda .bak"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remoteName);
        LaunchSettings settings{"http://h/d", c.remoteName};
        EXPECT_EQ(settings.FileStem(), c.fileStem);
        EXPECT_EQ(settings.TargetPath(), c.targetPath);
        EXPECT_EQ(settings.BackupPath(), c.backupPath);
    }
}

TEST(LaunchSettings, DownloadUrlIsAPlainJoin)
{
    EXPECT_EQ((LaunchSettings{"http://h/d", "a.exe"}.DownloadUrl()), "http://h/d/a.exe");
    EXPECT_EQ((LaunchSettings{"http://h/d/", "a.exe"}.DownloadUrl()), "http://h/d//a.exe");
    EXPECT_EQ((LaunchSettings{"http://h/d", ""}.DownloadUrl()), "http://h/d/");
    EXPECT_EQ((LaunchSettings{"http://h/d", "a b%20.exe"}.DownloadUrl()), "http://h/d/a b%20.exe");
}

TEST(LaunchSettings, TakesTheFirstThreeArgumentsAsTheyStand)
{
    const char* none[] = {"MorvelT_actual"};
    const char* one[] = {"MorvelT_actual", "http://h/d"};
    const char* three[] = {"MorvelT_actual", "http://h/d", "a b.exe", "sha256:ab", "ignored"};

    const auto empty = LaunchSettings::FromArguments(1, none);
    EXPECT_EQ(empty.UrlBase, "");
    EXPECT_EQ(empty.RemoteName, "");

    const auto urlOnly = LaunchSettings::FromArguments(2, one);
    EXPECT_EQ(urlOnly.UrlBase, "http://h/d");
    EXPECT_EQ(urlOnly.RemoteName, "");
    EXPECT_EQ(urlOnly.TargetPath(), ".exe");
    EXPECT_EQ(urlOnly.DownloadUrl(), "http://h/d/");

    EXPECT_EQ(urlOnly.CheckArgument, "");

    const auto all = LaunchSettings::FromArguments(5, three);
    EXPECT_EQ(all.UrlBase, "http://h/d");
    EXPECT_EQ(all.RemoteName, "a b.exe");
    EXPECT_EQ(all.CheckArgument, "sha256:ab");
}

} // namespace
} // namespace morvel
