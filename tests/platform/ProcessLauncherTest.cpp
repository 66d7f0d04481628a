#include "tests/support/Eventually.h"
#include "tests/support/WorkFolder.h"

#include "platform/SystemServices.h"
#include "platform/posix/ProcessStart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace morvel {
namespace {

using test::WorkFolder;

// Waits for a file the started program writes; the launcher itself does not wait.
std::optional<std::string> AwaitFile(const std::string& name)
{
    const auto whole = [&] {
        const auto content = WorkFolder::Read(name);
        return content && !content->empty() && content->back() == '\n';
    };
    return test::Eventually(whole) ? WorkFolder::Read(name) : std::nullopt;
}

TEST(ProcessLauncher, StartsTheProgramWithItsPathAsOnlyArgumentAndNoOtherDescriptor)
{
    WorkFolder folder;
    // A descriptor of ours without close-on-exec, pointing at a file the program can recognise.
    WorkFolder::Write("ours", "");
    const int open = ::open("ours", O_RDONLY);
    ASSERT_GE(open, 0);
    WorkFolder::Write("tienda.exe",
                      "#!/bin/sh\n"
                      "inherited=$(ls -l /proc/$$/fd | grep -c /ours)\n"
                      "echo \"$0|$#|$inherited\" > started.tmp && mv started.tmp started\n",
                      0755);

    const auto launcher = MakeSystemServices().Launcher;
    EXPECT_TRUE(launcher->StartProgram("tienda.exe"));
    ::close(open);
    EXPECT_EQ(AwaitFile("started"), "tienda.exe|0|0\n");
}

// What the program's own environment came to after the copy (as Qt changes it once its window is up) is
// not what the programs it starts get.
TEST(ProcessLauncher, StartsTheProgramInTheEnvironmentThisOneWasGiven)
{
    WorkFolder folder;
    WorkFolder::Write(
        "tienda.exe",
        "#!/bin/sh\n"
        "echo \"${MORVEL_GIVEN-unset}|${MORVEL_LATER-unset}\" > started.tmp && mv started.tmp started\n",
        0755);
    ::setenv("MORVEL_GIVEN", "given", 1);
    posix::StartEnvironment given;
    ::unsetenv("MORVEL_GIVEN");
    ::setenv("MORVEL_LATER", "later", 1);

    EXPECT_TRUE(posix::MakeSystemServices(std::move(given)).Launcher->StartProgram("tienda.exe"));
    EXPECT_EQ(AwaitFile("started"), "given|unset\n");
    ::unsetenv("MORVEL_LATER");
}

TEST(ProcessLauncher, NeverSearchesThePathAndReportsFailureWithoutRaising)
{
    WorkFolder folder;
    const auto launcher = MakeSystemServices().Launcher;
    // "sh" is on the PATH but not in the working directory.
    EXPECT_FALSE(launcher->StartProgram("sh"));
    WorkFolder::Write("not-a-program.exe", "hello", 0644);
    EXPECT_FALSE(launcher->StartProgram("not-a-program.exe"));
    EXPECT_FALSE(launcher->StartProgram(""));
}

} // namespace
} // namespace morvel
