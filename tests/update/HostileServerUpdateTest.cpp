// The whole update run, with the real HTTP client, against servers that try to get the wrong bytes
// installed: the old program stays whole and is started, and no temporary file is left.
#include "tests/support/ScriptedServer.h"
#include "tests/support/WorkFolder.h"
#include "tests/update/QuietUpdateRun.h"

#include "update/LaunchSettings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace morvel::test {
namespace {

using namespace std::chrono_literals;

const std::string kOld = "#!/bin/sh\necho old\n";
const std::string kWrong = "#!/bin/sh\necho not what was asked for\n";

TEST(HostileServerUpdate, TheOldProgramStaysAndIsStarted)
{
    ScriptedServer other(std::vector<ScriptedResponse>(10, HttpReplyWithLength(200, "OK", {}, kWrong)));
    const std::string otherUrl = "http://127.0.0.1:" + std::to_string(other.Port()) + "/other.exe";
    struct Case
    {
        const char* name;
        std::vector<ScriptedResponse> script;
    };
    const Case cases[] = {
        {"another host's file in a redirect's query",
         {HttpReplyWithLength(302, "Found", {{"Location", "/m/app.exe?from=" + otherUrl}}, ""),
          HttpReplyWithLength(404, "Not Found", {}, "")}},
        {"a response queued behind the redirect",
         {HttpReplyWithLength(302, "Found", {{"Location", "/b"}}, "") +
              HttpReplyWithLength(200, "OK", {}, kWrong),
          HttpReplyWithLength(404, "Not Found", {}, "")}},
        {"chunk data past its size",
         {HttpReply(200, "OK", {{"Transfer-Encoding", "chunked"}}, "3\r\n" + kWrong + "\r\n0\r\n\r\n")}},
        {"a body cut by a reset",
         {ScriptedResponse().Send(HttpReply(200, "OK", {}, kWrong)).Pause(50ms).Reset()}},
        {"chunked named in a second header",
         {HttpReply(200, "OK", {{"Transfer-Encoding", "x"}, {"Transfer-Encoding", "chunked"}}, kWrong)}},
        {"a declared length not all sent",
         {ScriptedResponse(HttpReply(200, "OK", {{"Content-Length", "1000"}}, kWrong)).Close()}},
        {"a trickle", {ScriptedResponse().SendInPieces(HttpReplyWithLength(200, "OK", {}, kWrong), 1, 30ms)}},
        {"a redirect to another scheme, on the other host's port",
         {HttpReplyWithLength(302, "Found",
                              {{"Location", "zz://127.0.0.1:" + std::to_string(other.Port()) + "/other.exe"}},
                              "")}},
        {"a header injected by a Location",
         {HttpReplyWithLength(302, "Found", {{"Location", "/a b\rX-Injected: 1"}}, ""),
          HttpReplyWithLength(200, "OK", {}, kWrong)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorkFolder folder;
        WorkFolder::Write("app.exe", kOld, 0755);
        ScriptedServer server(c.script);
        const LaunchSettings settings{server.Url("/dir"), "app.2.0.exe"};
        QuietUpdateRun run;
        run.http.ReadTimeout = 400ms;
        run.http.RedirectBodyWait = 100ms;
        run.http.MinimumRatePeriod = 500ms;
        run.Run(settings);

        EXPECT_EQ(WorkFolder::Read("app.exe"), kOld);
        EXPECT_EQ(WorkFolder::Listing(), std::vector<std::string>{"app.exe"});
        EXPECT_EQ(run.launcher.started, std::vector<std::optional<std::string>>{kOld});
    }
    EXPECT_TRUE(other.Requests().empty());
}

// The server's words reach the record whole: a NUL in them shows as the other controls do, and what
// follows it is not lost.
TEST(HostileServerUpdate, ANulInTheServersWordsCutsNoMessage)
{
    WorkFolder folder;
    WorkFolder::Write("app.exe", kOld, 0755);
    ScriptedServer server({HttpReplyWithLength(404, std::string("Not\0Found", 9), {}, "")});

    const std::string line = QuietUpdateRun().Run({server.Url("/dir"), "app.2.exe", ""}).Line();

    EXPECT_EQ(line,
              "update failed: cannot fetch " + server.Url("/dir/app.2.exe") +
                  ": the server answered 404 Not\\x00Found; not checked; kept app.exe; started app.exe");
}

} // namespace
} // namespace morvel::test
