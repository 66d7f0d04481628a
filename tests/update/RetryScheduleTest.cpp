/*
 * Checks the retry decision on its own, with no server and no real waiting: what NextTry needs,
 * the drawn number and the time left included, is passed in as a RetryState, so each result can be
 * stated to the millisecond. The first table covers the count of failures in a row, the wait and
 * the Retry-After; the second covers the budget of the whole run and the words a stop carries.
 * Both loop over their cases and call NextTry once for each.
 */
#include "update/RetrySchedule.h"

#include <gtest/gtest.h>

namespace morvel {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RetrySchedule, WaitsOrStopsByTheTable)
{
    struct Case
    {
        const char* name;
        // Filled by position: failures in a row, kind of failure, Retry-After, draw, waits so far.
        // The members left out take their defaults, so these cases do not meet the run's other
        // limits.
        RetryState state;
        bool again;
        milliseconds wait;
    };
    const auto transient = TryFailure::Transient;
    // The wait is the draw times 1 s, 2 s or 4 s for the first, second or third failure, plus any
    // Retry-After: a second failure with 2 s asked for and a draw of 0.5 gives 2000 + 1000 = 3000
    // ms. The limit on waits in all includes the wait about to be made: 60001 + 60000 ms passes
    // 120 s, 60000 + 60000 ms just meets it.
    const Case cases[] = {
        {"a first failure waits up to 1 s", {1, transient, std::nullopt, 0.5, {}}, true, milliseconds(500)},
        {"the draw 0 does not wait", {1, transient, std::nullopt, 0.0, {}}, true, milliseconds(0)},
        {"a second failure up to 2 s", {2, transient, std::nullopt, 0.5, {}}, true, milliseconds(1000)},
        {"a third up to 4 s", {3, transient, std::nullopt, 0.999, {}}, true, milliseconds(3996)},
        {"four tries are the most", {4, transient, std::nullopt, 0.5, {}}, false, {}},
        {"Retry-After is the least wait", {1, transient, seconds(2), 0.0, {}}, true, milliseconds(2000)},
        {"and the spread comes on top", {2, transient, seconds(2), 0.5, {}}, true, milliseconds(3000)},
        {"60 s may be asked for", {1, transient, seconds(60), 0.0, {}}, true, milliseconds(60000)},
        {"more than 60 s ends the run", {1, transient, seconds(61), 0.0, {}}, false, {}},
        {"an hour ends it at once", {1, transient, seconds(3600), 0.0, {}}, false, {}},
        {"a date in the past waits no more", {1, transient, seconds(0), 0.0, {}}, true, milliseconds(0)},
        {"two minutes of waits in all", {2, transient, seconds(60), 0.0, milliseconds(60001)}, false, {}},
        {"up to two minutes exactly",
         {2, transient, seconds(60), 0.0, milliseconds(60000)},
         true,
         milliseconds(60000)},
        {"a start over goes at once", {1, TryFailure::StartOver, std::nullopt, 0.9, {}}, true, {}},
        {"even after a Retry-After", {2, TryFailure::StartOver, seconds(5), 0.9, {}}, true, {}},
        {"but not past four tries", {4, TryFailure::StartOver, std::nullopt, 0.9, {}}, false, {}},
        {"a final failure never", {1, TryFailure::Final, std::nullopt, 0.5, {}}, false, {}},
        {"a draw out of range is held in it",
         {1, transient, std::nullopt, 7.0, {}},
         true,
         milliseconds(1000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RetryStep step = NextTry(c.state);
        EXPECT_EQ(step.Again, c.again);
        // Compared for refusals too, so a step that ends the run must carry a wait of zero.
        EXPECT_EQ(step.Wait, c.wait);
        // A reason is there exactly when the run stops, whether or not the record is to be told
        // it.
        EXPECT_EQ(step.Stop.empty(), c.again) << step.Stop;
    }
}

// Beyond the tries in a row, a run is bounded in all: its tries, its requests, its waits and its time
// without a new byte of the file, whichever runs out first. The record tells each of these stops, and
// not those the count of tries or the failure itself tells.
TEST(RetrySchedule, TheRunsBudgetStopsItAndTheRecordIsToldWhy)
{
    const auto transient = TryFailure::Transient;
    struct Case
    {
        const char* name;
        RetryState state;
        milliseconds wait; // when it goes on
        // Null marks a case that goes on, which keeps it apart from the empty text of a stop that
        // is not told.
        const char* stop;  // else why not, "" when the record is not told
    };
    // Cases come in pairs around a limit: 20 s asked for with 19999 ms left stops, with 20000 ms
    // left it goes on. A drawn wait is held to the same time: 0.5 of 4 s is 2000 ms, more than the
    // 1500 ms left.
    const Case cases[] = {
        {"a final failure", {1, TryFailure::Final, std::nullopt, 0.5, {}}, {}, ""},
        {"four in a row", {4, transient, std::nullopt, 0.5, {}}, {}, ""},
        {"the 15th try of a run may be followed", {1, transient, std::nullopt, 0.0, {}, 15, 15}, {}, nullptr},
        {"the 16th may not",
         {1, transient, std::nullopt, 0.0, {}, 16, 16},
         {},
         "a run makes at most 16 tries"},
        {"nor a start over after it",
         {1, TryFailure::StartOver, std::nullopt, 0.0, {}, 16, 16},
         {},
         "a run makes at most 16 tries"},
        {"the 64th request",
         {1, transient, std::nullopt, 0.0, {}, 5, 64},
         {},
         "a run sends at most 64 requests, redirects included"},
        {"Retry-After above 60 s",
         {1, transient, seconds(61), 0.0, {}},
         {},
         "the server asked to wait 61 s, more than the 60 s a run waits for it"},
        {"the time without a new byte is spent",
         {1, transient, std::nullopt, 0.0, {}, 2, 2, milliseconds(0)},
         {},
         "60 s without a new byte of the file ran out"},
        {"a Retry-After longer than what remains of it",
         {1, transient, seconds(20), 0.0, {}, 2, 2, milliseconds(19999)},
         {},
         "the server asked to wait 20 s, past the run's 60 s without a new byte of the file"},
        {"a drawn wait longer than what remains",
         {3, transient, std::nullopt, 0.5, {}, 3, 3, milliseconds(1500)},
         {},
         "60 s without a new byte of the file ran out"},
        {"a Retry-After within what remains",
         {1, transient, seconds(20), 0.0, {}, 2, 2, milliseconds(20000)},
         milliseconds(20000),
         nullptr},
        {"a start over with time left goes at once",
         {1, TryFailure::StartOver, std::nullopt, 0.9, {}, 2, 2, milliseconds(1)},
         {},
         nullptr},
        {"the waits, pauses included, would pass 2 minutes",
         {2, transient, seconds(10), 0.0, milliseconds(110001)},
         {},
         "the waits of the run would pass 120 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RetryStep step = NextTry(c.state);
        EXPECT_EQ(step.Again, c.stop == nullptr) << step.Stop;
        if (c.stop == nullptr) {
            EXPECT_EQ(step.Wait, c.wait);
            // The checks below read through the stop text, which is null here.
            continue;
        }
        EXPECT_EQ(step.StopTold, *c.stop != '\0') << step.Stop;
        // An untold stop still has a reason in Stop, as the first table requires, so comparing it
        // with the empty text would fail.
        if (step.StopTold) {
            EXPECT_EQ(step.Stop, c.stop);
        }
    }
}

} // namespace
} // namespace morvel
