// The child process that answers questions for this one (the desktop's proxy settings are read in one):
// one child for every question, changes that stay in it, files it lets go of, and a question that hangs.
#include "platform/posix/AnsweringChild.h"
#include "tests/support/WorkFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace morvel::posix {
namespace {

using test::WorkFolder;
using namespace std::chrono_literals;

TEST(AnsweringChild, AnswersEveryQuestionInOneChildWhoseChangesStayInIt)
{
    AnsweringChild child([] {
        ::setenv("MORVEL_CHILD_ONLY", "set", 1);
        return [count = 0](const std::string& question) mutable {
            if (question == "raise")
                throw std::runtime_error("no answer");
            return question + " " + std::to_string(++count) + " " + std::to_string(::getpid());
        };
    });
    const ChildAnswer first = child.Ask("first", 10s);
    ASSERT_EQ(first.Result, ChildAnswer::Outcome::Answered);
    const std::string childId = first.Text.substr(first.Text.rfind(' ') + 1);
    EXPECT_EQ(first.Text, "first 1 " + childId);
    EXPECT_NE(childId, std::to_string(::getpid()));
    EXPECT_EQ(child.Ask("raise", 10s).Result, ChildAnswer::Outcome::Failed);
    EXPECT_EQ(child.Ask("second", 10s).Text, "second 2 " + childId);
    EXPECT_EQ(std::getenv("MORVEL_CHILD_ONLY"), nullptr);
}

// A file this process had open when the child was forked, locked as the temporary file of a download is:
// once this process closes it, no one holds it, and its lock is free for the next run.
TEST(AnsweringChild, LetsGoOfTheFilesItWasForkedWith)
{
    const WorkFolder folder;
    const int download = ::open("download", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(download, 0);
    ASSERT_EQ(::flock(download, LOCK_EX), 0);
    AnsweringChild child([] { return [](const std::string& question) { return question; }; });
    ASSERT_EQ(child.Ask("forked", 10s).Result, ChildAnswer::Outcome::Answered);
    ::close(download);

    const int nextRun = ::open("download", O_RDWR | O_CLOEXEC);
    ASSERT_GE(nextRun, 0);
    EXPECT_EQ(::flock(nextRun, LOCK_EX | LOCK_NB), 0);
    ::close(nextRun);
}

TEST(AnsweringChild, AQuestionThatHangsEndsTheChildAtTheTimeOut)
{
    AnsweringChild child([] {
        return [](const std::string& question) {
            if (question == "hang")
                ::pause();
            return question;
        };
    });
    EXPECT_EQ(child.Ask("hang", 200ms).Result, ChildAnswer::Outcome::TimedOut);
    EXPECT_EQ(child.Ask("quick", 10s).Result, ChildAnswer::Outcome::Failed);
}

} // namespace
} // namespace morvel::posix
