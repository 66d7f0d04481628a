/*
 * Checks how a stored exception becomes text: FailureMessage gives the message unchanged for the
 * record, FailureText adds a closing dot where one is needed, and both give an empty text when
 * there is no message to read.
 */
#include "update/FailureText.h"

#include "platform/MessageError.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

namespace morvel {
namespace {

std::exception_ptr Failure(const char* message)
{
    return std::make_exception_ptr(std::runtime_error(message));
}

// A dot follows only a last byte greater than '.', 0x2E: '/' is 0x2F and gets one, '-' is 0x2D and
// does not. The accented letter ends in 0xB3, which must count as unsigned, or it would be
// negative and get none.
TEST(FailureText, AppendsADotOnlyAfterCharactersAboveIt)
{
    struct Case
    {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"Cannot open file", "Cannot open file."}, {"Ends in a digit 7", "Ends in a digit 7."},
        {"Ends in a slash/", "Ends in a slash/."}, {"Already ends.", "Already ends."},
        {"Ends in a blank ", "Ends in a blank "},  {"Ends in a bang!", "Ends in a bang!"},
        {"Ends in a comma,", "Ends in a comma,"},  {"Ends in a hyphen-", "Ends in a hyphen-"},
        {"(in brackets)", "(in brackets)"},        {"line\n", "line\n"},
        {"acento \xc3\xb3", "acento \xc3\xb3."},   {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(FailureText(Failure(c.message)), c.shown);
    }
}

TEST(FailureText, TheRecordTakesTheMessageAsItStands)
{
    EXPECT_EQ(FailureMessage(Failure("cannot fetch http://h/f: the server answered 404 Not Found")),
              "cannot fetch http://h/f: the server answered 404 Not Found");
    EXPECT_EQ(FailureMessage(Failure("")), "");
}

// Words of a server may hold a NUL; the message goes on past it, to the part that says what was wrong.
TEST(FailureText, KeepsAMessageWholePastANul)
{
    // The length 46 is given because a plain literal would end at the NUL, after 23 characters.
    const std::string message("is signed for app.2.exe\0\thashed, not app.3.exe", 46);
    EXPECT_EQ(FailureMessage(std::make_exception_ptr(MessageError(message))), message);
    EXPECT_EQ(FailureText(std::make_exception_ptr(MessageError(message))), message + ".");
}

TEST(FailureText, UnknownKindsShowNothing)
{
    // An int is no std::exception, and a null pointer may not be rethrown, so each needs its own
    // answer.
    EXPECT_EQ(FailureText(std::make_exception_ptr(42)), "");
    EXPECT_EQ(FailureText(nullptr), "");
    EXPECT_EQ(FailureMessage(std::make_exception_ptr(42)), "");
    EXPECT_EQ(FailureMessage(nullptr), "");
}

} // namespace
} // namespace morvel
