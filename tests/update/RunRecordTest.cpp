#include "update/RunRecord.h"

#include <gtest/gtest.h>

namespace morvel {
namespace {

TEST(RunRecord, SizesInWords)
{
    struct Case
    {
        std::int64_t bytes;
        const char* words;
    };
    const Case cases[] = {
        {0, "0 bytes"},      {1, "1 byte"},           {999, "999 bytes"},
        {1000, "1.0 kB"},    {4'200'000, "4.2 MB"},   {999'949, "999.9 kB"},
        {999'950, "1.0 MB"}, {25'165'824, "25.2 MB"}, {3'221'225'472, "3.2 GB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(SizeInWords(c.bytes), c.words);
    }
}

// A run that went to the server without a check says so right after what happened to the download; a
// checked run's line is unchanged, so the two never read alike. A run through a proxy names it and where
// it was chosen from.
TEST(RunRecord, SaysWhetherTheRunWasCheckedAndWhichProxyItWentThrough)
{
    struct Case
    {
        RunRecord::Result outcome;
        bool unchecked;
        const char* route;
        const char* line;
    };
    const char* const proxy = "via proxy 10.0.0.1:3128 from https_proxy";
    const Case cases[] = {
        {RunRecord::Result::Updated, true, "",
         "updated app.exe from http://h/app.2.exe (4.2 MB, 1.5 s); not checked; old program kept as app.bak; "
         "started app.exe"},
        {RunRecord::Result::Updated, false, "",
         "updated app.exe from http://h/app.2.exe (4.2 MB, 1.5 s); old program kept as app.bak; started "
         "app.exe"},
        {RunRecord::Result::Failed, true, "",
         "update failed: cannot fetch; not checked; kept app.exe; started app.exe"},
        {RunRecord::Result::Failed, false, "", "update failed: cannot fetch; kept app.exe; started app.exe"},
        {RunRecord::Result::Updated, true, proxy,
         "updated app.exe from http://h/app.2.exe via proxy 10.0.0.1:3128 from https_proxy (4.2 MB, 1.5 s); "
         "not "
         "checked; old program kept as app.bak; started app.exe"},
        {RunRecord::Result::Failed, true, proxy,
         "update failed: cannot fetch; via proxy 10.0.0.1:3128 from https_proxy; not checked; kept app.exe; "
         "started "
         "app.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RunRecord record;
        record.Outcome = c.outcome;
        record.Unchecked = c.unchecked;
        record.Route = c.route;
        record.Target = "app.exe";
        record.Backup = "app.bak";
        record.Url = "http://h/app.2.exe";
        record.Failure = "cannot fetch";
        record.Bytes = 4'200'000;
        record.Took = std::chrono::milliseconds(1500);
        record.Kept = BackupOutcome::Made;
        record.After = RunRecord::TargetAfter::File;
        record.Started = RunRecord::Start::Started;
        EXPECT_EQ(record.Line(), c.line);
    }
}

// Each step that waited for a file another program held says so at the end, once for each step, after
// the leftovers, whether the run ended well or not.
TEST(RunRecord, SaysWhichStepsWaitedForAHeldFile)
{
    RunRecord record;
    record.Outcome = RunRecord::Result::Failed;
    record.Failure = "cannot rename .app.exe.new-7 to app.exe: the file was held by another program for 15 s";
    record.Target = "app.exe";
    record.After = RunRecord::TargetAfter::File;
    record.Started = RunRecord::Start::Started;
    record.LeftoversRemoved = 1;
    record.Held = {{"rename into place", "app.exe", std::chrono::milliseconds(15'000)},
                   {"remove", ".app.exe.new-7", std::chrono::milliseconds(640)},
                   {"start", "app\n.exe", std::chrono::milliseconds(50)}};
    EXPECT_EQ(record.Line(),
              "update failed: cannot rename .app.exe.new-7 to app.exe: the file was held by another program "
              "for 15 s; kept app.exe; started app.exe; removed 1 file left by earlier runs; waited "
              "15.0 s for app.exe (rename into place), held by another program; waited 0.6 s for "
              ".app.exe.new-7 (remove), held by another program; waited 0.1 s for app\\x0A.exe (start), "
              "held by another program");
}

// The tries clause counts every GET of the run and its requests, tells the last few tries alone whatever
// their count (the earlier ones summed up, their waits too), and says why no more were made.
TEST(RunRecord, TellsTheTriesInAFewWords)
{
    using std::chrono::milliseconds;
    struct Case
    {
        const char* name;
        int tries;
        int requests;
        std::vector<RunRecord::TryNote> notes;
        const char* noMore;
        const char* clause; // between the failure's message and "kept app.exe"
    };
    const Case cases[] = {
        {"one try", 1, 1, {}, "", ""},
        {"one try, no wait taken",
         1,
         1,
         {},
         "the server asked to wait 61 s",
         "not tried again: the server asked to wait 61 s; "},
        {"two",
         2,
         2,
         {{"503", milliseconds(2'300)}, {"503", {}}},
         "",
         "after 2 tries (503, waited 2.3 s; 503); "},
        {"five, one of them counted",
         5,
         5,
         {{"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}, {"e", {}}},
         "",
         "after 5 tries (1 try before; b; c; d; e); "},
        {"with redirects",
         2,
         30,
         {{"reset at 1.0 MB", milliseconds(400)}, {"reset at 2.0 MB", {}}},
         "",
         "after 2 tries, 30 requests (reset at 1.0 MB, waited 0.4 s; reset at 2.0 MB); "},
        {"many",
         7,
         7,
         {{"a", milliseconds(1'000)},
          {"b", milliseconds(250)},
          {"c", {}},
          {"d", milliseconds(100)},
          {"e", milliseconds(100)},
          {"f", milliseconds(100)},
          {"g", {}}},
         "a run makes at most 7 tries",
         "after 7 tries (3 tries before, waited 1.3 s; d, waited 0.1 s; e, waited 0.1 s; f, waited 0.1 s; "
         "g); "
         "not tried again: a run makes at most 7 tries; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunRecord record;
        record.Outcome = RunRecord::Result::Failed;
        record.Failure = "cannot fetch";
        record.Target = "app.exe";
        record.After = RunRecord::TargetAfter::File;
        record.Tries = c.tries;
        record.Requests = c.requests;
        record.TryNotes = c.notes;
        record.NoMoreTries = c.noMore;
        EXPECT_EQ(record.Line(),
                  std::string("update failed: cannot fetch; ") + c.clause + "kept app.exe; nothing started");
    }
}

// A run the system stopped says so first, with what it had done by then; a failure that came before the
// stop is still told.
TEST(RunRecord, SaysWhatStoppedTheRunAndWhatItHadDone)
{
    struct Case
    {
        RunRecord::Result outcome;
        const char* failure;
        const char* line;
    };
    const Case cases[] = {
        {RunRecord::Result::Failed, "",
         "ended by SIGTERM before the update was done: after 2 tries (reset at 1.0 MB, waited 0.4 s); kept "
         "app.exe; nothing started"},
        {RunRecord::Result::Failed, "cannot fetch",
         "ended by SIGTERM before the update was done: update failed: cannot fetch; after 2 tries (reset at "
         "1.0 MB, waited 0.4 s); kept app.exe; nothing started"},
        {RunRecord::Result::Updated, "",
         "ended by SIGTERM after the update: updated app.exe from http://h/app.2.exe (4.2 MB, 1.5 s); after "
         "2 "
         "tries (reset at 1.0 MB, waited 0.4 s); old program kept as app.bak; nothing started"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RunRecord record;
        record.Outcome = c.outcome;
        record.Failure = c.failure;
        record.StoppedBy = "SIGTERM";
        record.Target = "app.exe";
        record.Backup = "app.bak";
        record.Url = "http://h/app.2.exe";
        record.Bytes = 4'200'000;
        record.Took = std::chrono::milliseconds(1500);
        record.Tries = 2;
        record.TryNotes = {{"reset at 1.0 MB", std::chrono::milliseconds(400)}};
        record.Kept = BackupOutcome::Made;
        record.After = RunRecord::TargetAfter::File;
        EXPECT_EQ(record.Line(), c.line);
    }
    RunRecord byCopy;
    byCopy.StoppedBy = "the end of the session";
    byCopy.Target = "app.exe";
    byCopy.ByAdministrator = "ended by the end of the session before the update was done: kept app.exe";
    EXPECT_EQ(byCopy.Line(),
              "ended by the end of the session: with administrator rights: ended by the end of the "
              "session before the update was done: kept app.exe; nothing started");
    RunRecord inWait;
    inWait.StoppedBy = "SIGINT";
    inWait.Target = "app.exe";
    inWait.After = RunRecord::TargetAfter::File;
    inWait.Tries = 1;
    inWait.TryNotes = {{"503", std::chrono::milliseconds(20000), true}};
    EXPECT_EQ(inWait.Line(),
              "ended by SIGINT before the update was done: after 1 try (503, stopped in a wait of "
              "20.0 s); kept app.exe; nothing started");
    EXPECT_EQ(RecordOfStopBeforeUpdate("the end of the session"),
              "ended by the end of the session before the update began; nothing fetched, written or started");
}

// Whatever the names and messages hold, the record stays one line of UTF-8.
TEST(RunRecord, NamesThatWouldBreakTheLineAreEscaped)
{
    struct Case
    {
        const char* name;
        std::string target;
        std::string shown;
    };
    const Case cases[] = {
        {"plain, with spaces", "my app.exe", "my app.exe"},
        {"UTF-8 kept", "programa\xC3\xB1o.exe", "programa\xC3\xB1o.exe"},
        {"line break and tab", "a\nb\tc.exe", "a\\x0Ab\\x09c.exe"},
        {"not UTF-8", "app\xFF\xC3.exe", "app\\xFF\\xC3.exe"},
        {"overlong and surrogate", "\xC0\xAF\xED\xA0\x80", "\\xC0\\xAF\\xED\\xA0\\x80"},
        {"backslash", "a\\b.exe", "a\\x5Cb.exe"},
        {"next line (C1)",
         "a\xC2\x85"
         "b.exe",
         "a\\xC2\\x85b.exe"},
        {"line and paragraph separators",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9.exe",
         "a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9.exe"},
        {"right-to-left override and isolate",
         "exe.\xE2\x80\xAE"
         "gpj\xE2\x81\xA6.exe",
         "exe.\\xE2\\x80\\xAEgpj\\xE2\\x81\\xA6.exe"},
        {"left-to-right mark",
         "a\xE2\x80\x8E"
         "b",
         "a\\xE2\\x80\\x8Eb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunRecord record;
        record.Outcome = RunRecord::Result::Failed;
        record.Failure = "cannot fetch";
        record.Target = c.target;
        record.After = RunRecord::TargetAfter::None;
        EXPECT_EQ(record.Line(), "update failed: cannot fetch; no " + c.shown + "; nothing started");
        // The words of a copy with administrator rights, another program, are escaped alike; what it
        // escaped already is not escaped twice.
        for (const std::string& words : {c.target, c.shown}) {
            RunRecord byCopy;
            byCopy.ByAdministrator = words;
            EXPECT_EQ(byCopy.Line(), "with administrator rights: " + c.shown + "; nothing started");
        }
    }
}

// A password in the URL never reaches the record: only its place shows, as "***". Where an "@" stands
// after the host, a password may hold a "/", "?", "#" or "\" as it is, so all up to that "@" is hidden.
TEST(RunRecord, PasswordsInTheUrlAreNeverShown)
{
    struct Case
    {
        const char* name;
        const char* url;
        const char* shown;
    };
    const Case cases[] = {
        {"user and password", "http://alice:s3cret@h:8080/d/app.2.exe",
         "http://alice:***@h:8080/d/app.2.exe"},
        {"\"@\" and \":\" in the password", "https://alice:s3:c@ret@h/a", "https://alice:***@h/a"},
        {"user alone", "http://alice@h/a", "http://alice@h/a"},
        {"empty password", "http://alice:@h/a", "http://alice:@h/a"},
        {"a \"/\" in the password", "http://alice:Pa/ss@127.0.0.1:13129/a", "http://***@127.0.0.1:13129/a"},
        {"a \"?\" in the password", "http://alice:Pa?ss@h/a", "http://***@h/a"},
        {"a \"#\" in the password", "http://alice:Pa#ss@h/a", "http://***@h/a"},
        {"a \"\\\" in the password", "http://alice:Pa\\ss@h/a", "http://***@h/a"},
        {"a line feed in the password", "http://alice:Pa\nss@h/a", "http://alice:***@h/a"},
        {"a password that looks like a port", "http://alice:4321/x@host/a", "http://***@host/a"},
        {"\"@\" after the host", "http://h/a:b@c?d:e@f", "http://***@f"},
        {"ended by a backslash", "http://alice:s3cret@h\\x@y", "http://***@y"},
        {"no scheme", "alice:s3cret@h/a", "alice:***@h/a"},
        {"no scheme, \"/\" in the password", "alice:s3/cret@h/a", "***@h/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunRecord record;
        record.Outcome = RunRecord::Result::Updated;
        record.Target = "app.exe";
        record.Url = c.url;
        record.After = RunRecord::TargetAfter::File;
        EXPECT_EQ(record.Line().substr(0, record.Line().find(" (")),
                  std::string("updated app.exe from ") + c.shown);
    }
}

} // namespace
} // namespace morvel
