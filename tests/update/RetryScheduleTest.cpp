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
        RetryState state;
        bool again;
        milliseconds wait;
    };
    const auto transient = TryFailure::Transient;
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
        EXPECT_EQ(step.Wait, c.wait);
        EXPECT_EQ(step.Stop.empty(), c.again) << step.Stop;
    }
}

TEST(RetrySchedule, StopsSayWhy)
{
    EXPECT_EQ(NextTry({4, TryFailure::Transient, std::nullopt, 0, {}}).Stop, "after 4 tries");
    EXPECT_EQ(NextTry({1, TryFailure::Transient, seconds(3600), 0, {}}).Stop,
              "the server asks to wait 3600 s, more than the 60 s waited");
}

} // namespace
} // namespace morvel
