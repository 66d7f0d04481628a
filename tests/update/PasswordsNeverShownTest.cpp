#include "tests/support/ScriptedServer.h"
#include "tests/support/WorkFolder.h"
#include "tests/update/QuietUpdateRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace morvel {
namespace {

using test::HttpReplyWithLength;
using test::ScriptedServer;
using test::WorkFolder;

// A proxy variable for one run, removed after it.
class ProxyVariable
{
  public:
    ProxyVariable(const char* name, const std::string& value) : name_(name)
    {
        if (!value.empty())
            ::setenv(name_, value.c_str(), 1);
    }
    ~ProxyVariable() { ::unsetenv(name_); }
    ProxyVariable(const ProxyVariable&) = delete;
    ProxyVariable& operator=(const ProxyVariable&) = delete;

  private:
    const char* name_;
};

// The two halves of each password around the character that a reader of the URL could mistake for the
// end of the user information; neither may show anywhere.
constexpr char kFirstHalf[] = "Wq7Lm";
constexpr char kSecondHalf[] = "Zr4Kp";

std::string WithPassword(const std::string& url, const std::string& between)
{
    std::string out = url;
    out.insert(out.find("//") + 2, "alice:" + std::string(kFirstHalf) + between + kSecondHalf + "@");
    return out;
}

// Whatever the password holds and wherever it was written (the caller's URL, a proxy variable, a
// server's Location), and whether or not its URL can be read, no part of it reaches the record, the one
// text a run writes (the window shows only its own fixed texts); where the URL is read as one with a user
// and password, the user name stays.
TEST(PasswordsNeverShown, InAnyMessageOfARun)
{
    enum class WrittenIn { UrlBase, ProxyVariable, Location };
    const char* const separators[] = {"", "/", "?", "#", "\\", "\n", "\r\n", ":", "@"};
    for (const WrittenIn where : {WrittenIn::UrlBase, WrittenIn::ProxyVariable, WrittenIn::Location}) {
        for (const std::string between : separators) {
            // A line break cannot stand in a header's value: the server's line would end there.
            if (where == WrittenIn::Location && between.find('\n') != std::string::npos)
                continue;
            SCOPED_TRACE(std::to_string(static_cast<int>(where)) + " with \"" + between + "\"");
            WorkFolder folder;
            WorkFolder::Write("app.exe", "old", 0755);
            // The server answers a 404 to whatever reaches it, the redirect first where one is asked for.
            ScriptedServer target({HttpReplyWithLength(404, "Not Found", {}, "none"),
                                   HttpReplyWithLength(404, "Not Found", {}, "none")});
            const std::string located = WithPassword(target.Url("/dir/app.2.exe"), between);
            ScriptedServer redirecting({HttpReplyWithLength(302, "Found", {{"Location", located}}, "")});
            std::string urlBase = target.Url("/dir");
            if (where == WrittenIn::UrlBase)
                urlBase = WithPassword(urlBase, between);
            if (where == WrittenIn::Location)
                urlBase = redirecting.Url("/dir");
            ProxyVariable proxy(
                "http_proxy", where == WrittenIn::ProxyVariable ? WithPassword(target.Url(""), between) : "");

            const std::string line = test::QuietUpdateRun().Run({urlBase, "app.2.exe", ""}).Line();

            EXPECT_EQ(line.find(kFirstHalf), std::string::npos) << line;
            EXPECT_EQ(line.find(kSecondHalf), std::string::npos) << line;
            EXPECT_NE(line.find("update failed: "), std::string::npos) << line;
            EXPECT_EQ(WorkFolder::Read("app.exe"), "old");
        }
    }
}

// A URL read with a user and password keeps the user name in every message, the failed GET's included.
TEST(PasswordsNeverShown, TheUserNameStays)
{
    WorkFolder folder;
    ScriptedServer server({HttpReplyWithLength(404, "Not Found", {}, "none")});
    std::string urlBase = server.Url("/f");
    urlBase.insert(urlBase.find("//") + 2, "alice:s3cret@");

    const RunRecord record = test::QuietUpdateRun().Run({urlBase, "app.9.exe", ""});

    std::string shown = server.Url("/f/app.9.exe");
    shown.insert(shown.find("//") + 2, "alice:***@");
    EXPECT_EQ(record.Failure, "cannot fetch " + shown + ": the server answered 404 Not Found");
}

} // namespace
} // namespace morvel
