// Whole runs of the program, in-process: the real start timer, client, files and process start, against
// a scripted server on 127.0.0.1; what reaches the screen is read from the window's pixels.
#include "app/RunApplication.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/WorkFolder.h"
#include "tests/ui/ScreenLog.h"
#include "tests/ui/WatchedWindow.h"
#include "ui/qt/ProgressBar.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvel {
namespace {

using test::Picture;
using test::ScreenLog;
using test::ScriptedServer;
using test::WorkFolder;

// One point of the run: an event of the client, with what the screen showed once its handler was done.
struct Point
{
    std::string Event;
    std::int64_t Count = 0; // work begin: the declared length; work: the bytes so far
    Picture Shown;
    double Drawn = 0; // work: the fill the bar draws for Count of the read's declared length
};

// Runs the whole program against the server and records the points: "connected", "work begin", "work",
// "pause" (the screen at the start of the work end, held during its pause), "work end", "disconnected",
// and "end" when the event loop has finished.
std::vector<Point> RunAgainst(const ScriptedServer& server, const std::string& remoteName)
{
    std::vector<Point> points;
    std::unique_ptr<ScreenLog> screen;
    std::int64_t declared = 0;
    auto note = [&](const char* event, std::int64_t count = 0) {
        points.push_back({event, count, screen->Shown(), screen->DrawnFill(declared, count)});
    };

    std::string urlBase = server.Url("/files");
    std::string program = "MorvelT_actual", name = remoteName;
    char* argv[] = {program.data(), urlBase.data(), name.data(), nullptr};
    const int status = RunApplication(3, argv, [&](int argc, const char* const* args) {
        auto window = std::make_unique<test::WatchedWindow>(argc, args, std::chrono::milliseconds(100));
        screen = std::make_unique<ScreenLog>(*window);
        // The screen at the start of a work end is the one its pause holds.
        window->Before = [&](const std::string& event, std::int64_t) {
            if (event == "work end")
                note("pause");
        };
        window->After = [&](const std::string& event, std::int64_t count) {
            if (event == "work begin")
                declared = count;
            note(event.c_str(), count);
        };
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { note("end"); });
        // The real timer and its real handler, sooner: the window is shown and painted by then.
        window->StartTimer->start(300);
        QTimer::singleShot(20000, [] { QCoreApplication::exit(0); });
        return window;
    });
    EXPECT_EQ(status, 0);
    return points;
}

// The points with each run of "work" points folded into its last one, after checking that every one of
// them showed the bar at fill(point).
std::vector<Point> FoldWork(const std::vector<Point>& points, const std::function<double(const Point&)>& fill)
{
    std::vector<Point> folded;
    for (const Point& point : points) {
        if (point.Event == "work") {
            EXPECT_EQ(point.Shown.Bar, fill(point)) << "at " << point.Count << " bytes";
            if (!folded.empty() && folded.back().Event == "work") {
                folded.back() = point;
                continue;
            }
        }
        folded.push_back(point);
    }
    return folded;
}

using ExpectedPoints = std::vector<std::pair<std::string, Picture>>;

void ExpectPoints(const std::vector<Point>& actual, const ExpectedPoints& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].Event, expected[i].first) << "point " << i;
        EXPECT_EQ(actual[i].Shown, expected[i].second) << "point " << i << ", " << actual[i].Event;
    }
}

// During the run the title is the run's own; the pointer is busy only inside a body read.
Picture Shown(const char* statusLine, const char* downloadLine, double bar, bool buttonEnabled,
              bool busy = false)
{
    return {"Quendal General Web 3.1.", statusLine, downloadLine, bar, buttonEnabled, busy};
}
const Picture AtFirstShow = Shown("Conectando....", "", -1, true);
const double Hidden = -1;

// The points of a run up to the end of its first body read, whose reports leave the bar at fill, then
// the points after it. Nothing is painted between the connection and the read, nor during its pause.
ExpectedPoints FirstReadThen(double fill, const ExpectedPoints& after)
{
    const Picture reading = Shown("Conectado", "Esperando Descarga....", fill, false, true);
    ExpectedPoints points{{"connected", AtFirstShow},
                          {"work begin", Shown("Conectado", "Esperando Descarga....", 0.0, false, true)},
                          {"work", reading},
                          {"pause", reading},
                          {"work end", Shown("Conectado", "Esperando Descarga....", fill, false)}};
    points.insert(points.end(), after.begin(), after.end());
    return points;
}

std::string Script(const std::string& marker, std::size_t size = 0)
{
    std::string script = "#!/bin/sh\ntouch " + marker + "\n";
    while (script.size() < size)
        script += "# padding to make the program file longer than a few receive blocks\n";
    return script;
}

bool WaitForFile(const std::string& name)
{
    return test::Eventually([&] { return std::filesystem::exists(name); });
}

class WholeRun : public testing::Test
{
  protected:
    void SetUp() override { WorkFolder::Write("tienda.exe", Script("old-started"), 0755); }

    WorkFolder folder;
};

TEST_F(WholeRun, DeclaredLengthBodyFillsTheBarAndHoldsTheFullBarToTheEnd)
{
    const std::string program = Script("new-started", 100000);
    ScriptedServer server({test::HttpReplyWithLength(200, "OK", {{"Connection", "close"}}, program)});

    const auto points = RunAgainst(server, "tienda.exe");

    const auto length = static_cast<std::int64_t>(program.size());
    const Picture full = Shown("Conectado", "Esperando Descarga....", 1.0, false);
    ExpectPoints(FoldWork(points, [](const Point& point) { return point.Drawn; }),
                 FirstReadThen(1.0, {{"disconnected", full}, {"end", full}}));
    EXPECT_GT(std::count_if(points.begin(), points.end(), [](const Point& p) { return p.Event == "work"; }),
              1);
    EXPECT_EQ(points[1].Count, length);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(WaitForFile("new-started"));
    EXPECT_EQ(WorkFolder::Files()["tienda.exe"], program);
    EXPECT_EQ(WorkFolder::Files()["tienda.bak"], Script("old-started"));
}

TEST_F(WholeRun, RedirectBodyPaintsItsOwnReadAndLeavesTheEndTextsForTheFile)
{
    const std::string program = Script("new-started");
    ScriptedServer server(
        {test::HttpReplyWithLength(302, "Found", {{"Location", "/nuevo/tienda.exe"}}, "moved"),
         test::HttpReplyWithLength(200, "OK", {}, program)});

    const auto points = RunAgainst(server, "tienda.exe");

    const Picture ended = Shown("Desconectando....", "Actualizacion Descargada", Hidden, true);
    const Picture endedBusy = Shown("Desconectando....", "Actualizacion Descargada", Hidden, true, true);
    // The redirect's five bytes fill the bar; the file's are read with the bar hidden.
    ExpectPoints(FoldWork(points, [](const Point& point) { return point.Count == 5 ? 1.0 : Hidden; }),
                 FirstReadThen(1.0, {{"work begin", endedBusy},
                                     {"work", endedBusy},
                                     {"pause", endedBusy},
                                     {"work end", ended},
                                     {"end", ended}}));
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_TRUE(WaitForFile("new-started"));
    EXPECT_EQ(WorkFolder::Files()["tienda.exe"], program);
}

TEST_F(WholeRun, ChunkedBodyKeepsTheBarEmptyWhileTheStatusAreaIsRepainted)
{
    const std::string program = Script("new-started", 3000);
    ScriptedServer server(
        {test::HttpReply(200, "OK", {{"Transfer-Encoding", "chunked"}},
                         test::ChunkedBody({program.substr(0, 1000), program.substr(1000)}))});

    const auto points = RunAgainst(server, "tienda.zip");

    const Picture empty = Shown("Conectado", "Esperando Descarga....", 0.0, false);
    ExpectPoints(FoldWork(points, [](const Point&) { return 0.0; }), FirstReadThen(0.0, {{"end", empty}}));
    EXPECT_EQ(points[1].Count, 0);
    EXPECT_TRUE(WaitForFile("new-started"));
    EXPECT_EQ(server.Requests()[0].Head.substr(0, 27), "GET /files/tienda.zip HTTP/");
}

TEST_F(WholeRun, NotFoundPageIsShownLikeAFileThenTheOldProgramStarts)
{
    const std::string page = "<html><body>No encontrado</body></html>";
    ScriptedServer server({test::HttpReplyWithLength(404, "Not Found", {}, page)});

    const auto points = RunAgainst(server, "tienda.exe");

    const Picture full = Shown("Conectado", "Esperando Descarga....", 1.0, false);
    ExpectPoints(FoldWork(points, [](const Point& point) { return point.Drawn; }),
                 FirstReadThen(1.0, {{"end", full}}));
    EXPECT_EQ(points[1].Count, static_cast<std::int64_t>(page.size()));
    EXPECT_TRUE(WaitForFile("old-started"));
    EXPECT_EQ(WorkFolder::Files()["tienda.exe"], Script("old-started"));
    EXPECT_FALSE(std::filesystem::exists("new-started"));
}

} // namespace
} // namespace morvel
